// SPDX-License-Identifier: Apache-2.0
// The window requests against a scripted control: definition, state and contents series,
// and every way the PC breaks one off.
#include <gtest/gtest.h>

#include <string>

#include "link/errors.h"
#include "remote/windows.h"
#include "tests/remote/control_state_fixture.h"
#include "tests/remote/window_telegrams.h"

namespace {

using WindowRequests = ControlStateTest;

// Runs the three window reads against queued replies and checks the telegrams sent, the result and
// the windows stored. A read sends its request and acknowledges each piece with T_OK, which draws
// the next queued answer, until T_FD ends the series. When the PC breaks off it sends T_BD with
// the code; the control does not answer that, so the next request takes the next queued entry.
// Contents go into windows that must have been defined before, while the state read fetches an
// unknown window itself.
Bytes one_byte(const char* mnemonic, std::uint8_t value) {
    return concat({bytes_of(mnemonic), {value}});
}

Bytes s_sw(std::uint8_t first, std::uint8_t second) {
    return concat({bytes_of("S_SW"), {first, second}});
}

// The text is taken by its stored length, not up to a zero byte. The window must exist, as the
// pointer is used unchecked.
std::string text_of(const CtrlWindow* window) {
    return std::string(window->text.get(), window->text.get() + window->text_length);
}

TEST_F(WindowRequests, DefinitionSeriesIsAppended) {
    // A long definition after a short one: each reply may take the whole buffer.
    std::vector<std::pair<int, int>> positions(59, {1, 2});
    // The second definition is 15 + 3 + 59 * 4 = 254 bytes; a 60th field would make 258, more than
    // the 256 of a telegram.
    control.answers = {{text_definition(7)}, {field_definition(59, positions)}, {kTfd}};
    EXPECT_EQ(cmd_read_window_definition(9), 0);
    EXPECT_EQ(control.received, (std::vector<Bytes>{one_byte("R_WD", 9), kTok, kTok}));
    const CtrlWindow* first = win_find(9);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, kWinKindText);
    ASSERT_NE(first->next, nullptr);
    // Both windows of the series bear the number asked for, so win_find gives the first and the
    // second is reached through `next`.
    EXPECT_EQ(first->next->number, 9);
    EXPECT_EQ(first->next->field_count, 59);
    EXPECT_EQ(first->next->fields[58].x, 1);
}

TEST_F(WindowRequests, DefinitionRefusalsAndBreaks) {
    struct Case {
        const char* what;
        Answer first;
        std::uint16_t result;
        Bytes last_sent;
        bool window_kept;
    };
    // Only the malformed definition, one byte too long for a text window, is answered with T_BD,
    // and a window 3 can still be found after it. For a refusal, another telegram or one over the
    // size (15 + 250 = 265 bytes) the PC sends nothing more, so R_WD stays the last telegram.
    const Case cases[] = {
        {"no definition at all", {kTfd}, 0, one_byte("R_WD", 3), false},
        {"malformed definition", {concat({text_definition(), {0}})}, 103, t_bd(103), true},
        {"refused", {t_er(41)}, 41, one_byte("R_WD", 3), false},
        {"another telegram", {kTok}, 21, one_byte("R_WD", 3), false},
        {"too long", {concat({text_definition(), Bytes(250, 0)})}, 5, one_byte("R_WD", 3), false},
    };
    for (const Case& c : cases) {
        // The malformed case leaves a window 3 behind, which would spoil the check of the cases
        // after it.
        win_free_lists();
        control.received.clear();
        control.answers = {c.first};
        EXPECT_EQ(cmd_read_window_definition(3), c.result) << c.what;
        EXPECT_EQ(control.received.back(), c.last_sent) << c.what;
        EXPECT_EQ(win_find(3) != nullptr, c.window_kept) << c.what;
    }
}

TEST_F(WindowRequests, StatesAreFlaggedAndUnknownWindowsFetched) {
    control.answers = {{text_definition()}, {kTfd}, {text_definition()}, {kTfd}};
    ASSERT_EQ(cmd_read_window_definition(1), 0);
    ASSERT_EQ(cmd_read_window_definition(2), 0);
    // The mark decides what an S_SW does: the first number flags a marked window, the second an
    // unmarked one, and 0 names none.
    ASSERT_EQ(win_change_state(2, kWinMark, 0), 0);
    control.received.clear();

    control.answers = {
        {s_sw(2, 1)},         // 2 is marked: bit 2; 1 is not: bit 1
        {s_sw(1, 2)},         // 1 is not marked: nothing; 2 is marked: nothing
        {s_sw(0, 6)},         // 6 is unknown: T_BD 107, its definition, R_SW again
        {text_definition()},  // the S_WD series for window 6
        {kTfd},
        {s_sw(6, 0)},  // the new series
        {kTfd},
    };
    EXPECT_EQ(cmd_read_window_states(0x42), 0);
    // The second R_SW repeats the caller's 0x42. T_BD 107 stops only the series under way; the
    // call itself still returns 0.
    EXPECT_EQ(control.received,
              (std::vector<Bytes>{one_byte("R_SW", 0x42), kTok, kTok, t_bd(107),
                                  one_byte("R_WD", 6), kTok, one_byte("R_SW", 0x42), kTok}));
    EXPECT_EQ(win_find(1)->state, kWinStateChanged);
    // The new series does not name windows 1 and 2, so their flags are those of the first series,
    // kept over the restart.
    EXPECT_EQ(win_find(2)->state, kWinMark | kWinMarkedAndNamed);
    EXPECT_EQ(win_find(6)->state, kWinStateChanged);
}

// A window the control names but cannot define (its S_WD series ends at once) ends neither
// the definition read nor the states: the states are asked for anew, and when the control
// names the window again it is passed over instead of fetched once more.
TEST_F(WindowRequests, UnknownWindowTheControlCannotDefine) {
    // R_WD 6 gets the first T_FD. The second S_SW naming 6 and the one naming no window are both
    // just acknowledged, which gives the two T_OK at the end.
    control.answers = {{s_sw(0, 6)}, {kTfd}, {s_sw(0, 6)}, {s_sw(0, 0)}, {kTfd}};
    EXPECT_EQ(cmd_read_window_states(0), 0);
    EXPECT_EQ(control.received,
              (std::vector<Bytes>{one_byte("R_SW", 0), t_bd(107), one_byte("R_WD", 6),
                                  one_byte("R_SW", 0), kTok, kTok}));
    EXPECT_EQ(win_first(), nullptr);
}

TEST_F(WindowRequests, StateSeriesEndsAndBreaks) {
    struct Case {
        const char* what;
        Bytes reply;
        std::uint16_t result;
        Bytes last_sent;
    };
    // A proper S_SW is 6 bytes. One of 5 is broken off with T_BD 20, while one of 7 gives 5 and a
    // T_ER its own code, with nothing more sent.
    const Case cases[] = {
        {"ended at once", kTfd, 0, one_byte("R_SW", 0)},
        {"S_SW a byte short", bytes_of("S_SW\x01"), 20, t_bd(20)},
        {"S_SW a byte long", concat({s_sw(1, 1), {0}}), 5, one_byte("R_SW", 0)},
        {"refused", t_er(42), 42, one_byte("R_SW", 0)},
    };
    for (const Case& c : cases) {
        control.received.clear();
        control.answers = {{c.reply}};
        EXPECT_EQ(cmd_read_window_states(0), c.result) << c.what;
        EXPECT_EQ(control.received.back(), c.last_sent) << c.what;
    }
}

// Starts each test with window 1 defined with two fields and window 2 as text, both without
// contents.
class WindowContents : public ControlStateTest {
   protected:
    void SetUp() override {
        ControlStateTest::SetUp();
        control.answers = {
            {field_definition(2, {{0, 0}, {0, 0}})}, {kTfd}, {text_definition()}, {kTfd}};
        ASSERT_EQ(cmd_read_window_definition(1), 0);
        ASSERT_EQ(cmd_read_window_definition(2), 0);
        // Drops the telegrams of the two definition reads, so that a test counts only its own.
        control.received.clear();
    }
};

TEST_F(WindowContents, PiecesEndUpInTheirWindows) {
    // A marker other than 0 starts a field or text, and 0 continues it. The text of window 2 goes
    // on after pieces for window 1 have come in between, so each kind keeps its own place.
    control.answers = {{field_contents(1, 0, 1, {1, 2})},
                       {text_contents(2, 5, bytes_of("AB"))},
                       {field_contents(1, 1, 1, {3, 4, 5, 6})},
                       {field_contents(1, 1, 0, {7, 8})},
                       {text_contents(2, 0, bytes_of("CD"))},
                       {field_contents(1, 9, 1, {9, 9})},  // no such field: passed over
                       {kTfd}};
    EXPECT_EQ(cmd_read_window_contents(0x11), 0);
    EXPECT_EQ(control.received.front(), one_byte("R_SE", 0x11));
    // R_SE and one T_OK for each of the six pieces, the passed-over one included.
    EXPECT_EQ(control.received.size(), 7u);
    const CtrlWindow* fields = win_find(1);
    EXPECT_EQ(fields->state, kWinContentsReceived);
    EXPECT_EQ(Bytes(fields->fields[0].data.get(), fields->fields[0].data.get() + 2), (Bytes{1, 2}));
    // The length counts units of two bytes: 4 + 2 bytes make 3.
    EXPECT_EQ(fields->fields[1].data_length, 3);
    EXPECT_EQ(Bytes(fields->fields[1].data.get(), fields->fields[1].data.get() + 6),
              (Bytes{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(text_of(win_find(2)), "ABCD");
    EXPECT_EQ(win_find(2)->state, kWinContentsReceived);
}

TEST_F(WindowContents, ChangedStateClearsTheContentsFlag) {
    // The control ends the series with error 108 after one piece. The text stored so far stays,
    // but the window's state is 0, so it does not pass for one whose contents were received.
    control.answers = {{text_contents(2, 5, bytes_of("AB"))}, {t_er(108)}};
    EXPECT_EQ(cmd_read_window_contents(0), 108);
    EXPECT_EQ(win_find(2)->state, 0);
    EXPECT_EQ(text_of(win_find(2)), "AB");
    EXPECT_EQ(control.received.back(), kTok);
}

TEST_F(WindowContents, SeriesIsBrokenOffForWhatCannotBeStored) {
    struct Case {
        const char* what;
        Bytes reply;  // after one good piece
        std::uint16_t result;
        Bytes last_sent;
    };
    // The PC sends T_BD for pieces it cannot place or whose layout is wrong. After a T_ER or
    // another mnemonic it sends nothing, and the T_OK for the good piece stays the last telegram.
    const Case cases[] = {
        {"window not defined", field_contents(8, 0, 1, {1, 2}), 107, t_bd(107)},
        {"unit count wrong", concat({field_contents(1, 0, 0, {1, 2}), {3}}), 20, t_bd(20)},
        {"further piece of another field", field_contents(1, 1, 0, {1, 2}), 20, t_bd(20)},
        {"no field index", bytes_of("S_SE\x01"), 20, t_bd(20)},
        {"no piece at all", bytes_of("S_SE\x02\x00"), 20, t_bd(20)},
        {"refused", t_er(43), 43, kTok},
        {"another telegram", bytes_of("S_SW\x01\x01"), 21, kTok},
    };
    for (const Case& c : cases) {
        control.received.clear();
        // The good piece has marker 1 and so starts field 0 anew; its length is 1 in each case
        // instead of growing from case to case.
        control.answers = {{field_contents(1, 0, 1, {1, 2})}, {c.reply}};
        EXPECT_EQ(cmd_read_window_contents(0), c.result) << c.what;
        EXPECT_EQ(control.received.back(), c.last_sent) << c.what;
        // Nothing of the bad piece is stored: the one with a wrong unit count continues this very
        // field and would have made the length 2.
        EXPECT_EQ(win_find(1)->fields[0].data_length, 1) << c.what;
    }
}

// A further text piece that comes before any first piece starts the text at count 0; one for
// another window than the text under way is refused.
TEST_F(WindowContents, FurtherTextPieceBeforeAnyFirstStartsTheText) {
    control.answers = {{text_definition()}, {kTfd}};
    ASSERT_EQ(cmd_read_window_definition(3), 0);
    control.answers = {
        {text_contents(2, 0, bytes_of("CD"))}, {text_contents(2, 0, bytes_of("E"))}, {kTfd}};
    EXPECT_EQ(cmd_read_window_contents(0), 0);
    EXPECT_EQ(text_of(win_find(2)), "CDE");

    control.received.clear();
    // Marker 5 starts the text of window 2 again, so AB replaces CDE. The piece for window 3 then
    // has marker 0 while window 2 is under way, and is refused with its text still empty.
    control.answers = {{text_contents(2, 5, bytes_of("AB"))}, {text_contents(3, 0, bytes_of("X"))}};
    EXPECT_EQ(cmd_read_window_contents(0), 20);
    EXPECT_EQ(control.received.back(), t_bd(20));
    EXPECT_EQ(text_of(win_find(2)), "AB");
    EXPECT_EQ(win_find(3)->text_length, 0);
}

TEST_F(WindowContents, DataBeyondAFieldsSizeBreaksTheSeriesOffWith101) {
    Answer pieces = {field_contents(1, 0, 1, Bytes(248, 1))};
    // A piece of 248 bytes fills a telegram (4 + 4 + 248 = 256) and brings 124 units. Two make 248
    // units; the third, of 8 units, would make 256 and is left out whole, so the length stays at
    // 248.
    control.answers = {
        pieces, {field_contents(1, 0, 0, Bytes(248, 2))}, {field_contents(1, 0, 0, Bytes(16, 3))}};
    EXPECT_EQ(cmd_read_window_contents(0), 101);
    EXPECT_EQ(control.received.back(), t_bd(101));
    EXPECT_EQ(win_find(1)->fields[0].data_length, 248);
}

}  // namespace
