// SPDX-License-Identifier: Apache-2.0
// The window store: coordinate conversion, definitions, contents put together from pieces,
// and the two lists.
#include <gtest/gtest.h>

#include <string>

#include "link/errors.h"
#include "remote/windows.h"
#include "remote/windows_store.h"
#include "tests/remote/window_telegrams.h"

namespace {

// Checks the window store by feeding it hand-built telegrams and reading back the nodes it keeps.
// A definition adds a node to the current list, and contents telegrams then fill that node's text
// or one of its fields, piece by piece. The store remembers between calls which text or field was
// begun last, so the order of pieces matters and several tests interleave two windows. Lists, list
// choice, scaling and the text or field begun are state outside the fixture, which therefore
// resets the store around every test. Result 0 means stored, 1 refused and 2 no room left.
Bytes without_last(Bytes bytes) {
    // The parameter is a copy, so the caller's bytes stay whole. It must not be empty, since
    // pop_back on an empty container is undefined.
    bytes.pop_back();
    return bytes;
}

class WindowStore : public ::testing::Test {
   protected:
    // Releasing the lists also selects list 0 again and drops the text begun, so a test that
    // switched lists needs no cleanup of its own. Scaling is separate and has to be set back here.
    void SetUp() override {
        win_free_lists();
        win_set_scaling(1);
    }
    void TearDown() override { SetUp(); }

    // Stores `telegram` as a definition of window `number`; gives the store's result.
    static std::uint16_t define(const Bytes& telegram, std::uint8_t number) {
        // The pointer is to the whole telegram, but the length leaves out its four leading
        // letters: a bare "S_WD" is passed as length 0.
        return win_add_definition(telegram.data(), static_cast<std::uint16_t>(telegram.size() - 4),
                                  number);
    }
    // Stores the piece of an S_SE (from its byte 6) in `window`.
    static std::uint16_t store(CtrlWindow& window, const Bytes& contents) {
        // The length counts from byte 6, the marker that tells a first piece from a further one.
        // The node's kind, not the telegram, picks the function; byte 5, the field index, is
        // handed over for field windows only.
        auto length = static_cast<std::uint16_t>(contents.size() - 6);
        if (window.kind == kWinKindText) return win_store_text(window, contents.data() + 6, length);
        return win_store_field_data(window, contents.data() + 6, length, contents[5]);
    }
    // data_length counts units of two bytes, hence the doubling: three units are six bytes.
    static Bytes field_data(const CtrlWindowField& field) {
        return Bytes(field.data.get(), field.data.get() + 2 * field.data_length);
    }
};

TEST_F(WindowStore, VerticalCoordinatesAreConverted) {
    struct Case {
        std::uint16_t scaling;
        std::int16_t y, mapped;
        std::int16_t length, scaled;
    };
    // With scaling on, the expected values fit length - length / 48 in whole numbers: 47 stays 47,
    // 48 gives 47, 96 gives 94. A y is shortened the same way and taken from 479, so 100 becomes
    // 98 and then 381. Scaling 0 only flips, giving 379, and 7 acts like 1. Results may be
    // negative.
    const Case cases[] = {
        {1, 0, 479, 96, 94},    {1, 489, 0, 0, 0},   {1, 100, 381, 47, 47}, {1, 490, -1, -96, -94},
        {1, 600, -109, 48, 47}, {0, 0, 479, 96, 96}, {0, 100, 379, -5, -5}, {7, 100, 381, 96, 94},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win_set_scaling(c.scaling), c.scaling);
        EXPECT_EQ(win_map_y(c.y), c.mapped) << c.scaling << " y " << c.y;
        EXPECT_EQ(win_scale(c.length), c.scaled) << c.scaling << " length " << c.length;
    }
}

TEST_F(WindowStore, TextWindowDefinition) {
    // Only the vertical values change: y 100 is flipped to 381 and height 96 shrinks to 94, while
    // x and width are kept as sent.
    ASSERT_EQ(define(text_definition(-3, 100, 200, 96), 4), kWinStored);
    const CtrlWindow* window = win_find(4);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->kind, kWinKindText);
    EXPECT_EQ(window->x, -3);
    EXPECT_EQ(window->y, 381);
    EXPECT_EQ(window->width, 200);
    EXPECT_EQ(window->height, 94);
    EXPECT_EQ(window->byte_a, 0xA1);
    EXPECT_EQ(window->byte_b, 0xB1);
    EXPECT_EQ(window->state, 0);
}

TEST_F(WindowStore, FieldWindowDefinitions) {
    struct Case {
        const char* what;
        Bytes telegram;
        std::uint16_t result;
        std::uint8_t kind;
        std::uint8_t field_count;
        std::vector<std::pair<int, int>> fields;  // what the table holds afterwards
    };
    // The header's count fixes the table's size: absent positions stay zero and surplus ones are
    // dropped. A field's y is scaled as a length and not flipped, so 96 gives 94 and 0 stays 0. A
    // refused telegram still leaves what was read before the fault, such as the kind or the first
    // whole position.
    const Case cases[] = {
        {"three of three positions",
         field_definition(3, {{1, 96}, {2, 48}, {3, 0}}),
         0,
         1,
         3,
         {{1, 94}, {2, 47}, {3, 0}}},
        {"two of three positions",
         field_definition(3, {{1, 96}, {2, 48}}),
         0,
         1,
         3,
         {{1, 94}, {2, 47}, {0, 0}}},
        {"more positions than fields",
         field_definition(1, {{5, 10}, {6, 20}, {7, 30}}),
         0,
         1,
         1,
         {{5, 10}}},
        {"no fields", field_definition(0, {}), 0, 1, 0, {}},
        {"positions not whole",
         concat({field_definition(2, {{1, 1}}), {0xEE}}),
         1,
         1,
         2,
         {{1, 1}, {0, 0}}},
        {"header cut short", without_last(field_definition(2, {})), 1, 1, 0, {}},
        {"text window of 12 bytes", concat({text_definition(), {0}}), 1, 5, 0, {}},
        {"text window cut short", bytes_of("S_WD\x05\x01"), 1, 5, 0, {}},
        {"unknown kind", concat({bytes_of("S_WD"), {7}, Bytes(10, 0)}), 1, 0, 0, {}},
        {"kind 254 with positions",
         concat({bytes_of("S_WD"), {254, 0}, be16(1), be16(2)}),
         0,
         0,
         0,
         {}},
        {"no payload", bytes_of("S_WD"), 1, 0, 0, {}},
    };
    std::uint8_t number = 0;
    for (const Case& c : cases) {
        // Each case needs a number of its own, because win_find returns the oldest node of a
        // number and would otherwise keep showing the first case.
        ++number;
        EXPECT_EQ(define(c.telegram, number), c.result) << c.what;
        // The window stays in the list whatever the result.
        const CtrlWindow* window = win_find(number);
        ASSERT_NE(window, nullptr) << c.what;
        EXPECT_EQ(window->kind, c.kind) << c.what;
        // A wrong count ends the test here, before the loop indexes the table by the expected
        // size.
        ASSERT_EQ(window->field_count, c.field_count) << c.what;
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(window->fields[i].x, c.fields[i].first) << c.what << " field " << i;
            EXPECT_EQ(window->fields[i].y, c.fields[i].second) << c.what << " field " << i;
        }
    }
    const CtrlWindow* first = win_find(1);
    EXPECT_EQ(first->byte_c, 0xC1);
    EXPECT_EQ(first->byte_d, 0xD1);
    EXPECT_EQ(first->y, 381);
}

TEST_F(WindowStore, FieldDataIsPutTogetherFromItsPieces) {
    ASSERT_EQ(define(field_definition(3, {{0, 0}, {0, 0}, {0, 0}}), 1), 0);
    CtrlWindow& window = *win_find_node(1);
    CtrlWindowField& field = window.fields[1];
    // Set to a nonzero value so that the zero expected below can only come from storing data.
    field.word_e = 9;

    // The first piece brings two units and the further one appends a third, which makes the length
    // 3.
    ASSERT_EQ(store(window, field_contents(1, 1, 1, {1, 2, 3, 4})), 0);
    ASSERT_EQ(store(window, field_contents(1, 1, 0, {5, 6})), 0);
    EXPECT_EQ(field_data(field), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(field.data_length, 3);
    EXPECT_EQ(field.updated, 1);
    EXPECT_EQ(field.word_e, 0);

    // A new first piece replaces the data.
    ASSERT_EQ(store(window, field_contents(1, 1, 1, {7, 8})), 0);
    EXPECT_EQ(field_data(field), (Bytes{7, 8}));
    EXPECT_EQ(window.fields[0].updated, 0);
}

TEST_F(WindowStore, FieldPiecesThatDoNotBelongAreRefused) {
    // Three fields without positions are a valid definition, so both windows have a table to store
    // into.
    ASSERT_EQ(define(field_definition(3, {}), 1), 0);
    ASSERT_EQ(define(field_definition(3, {}), 2), 0);
    CtrlWindow& one = *win_find_node(1);
    CtrlWindow& two = *win_find_node(2);

    EXPECT_EQ(store(one, field_contents(1, 0, 0, {1, 2})), 1);  // further piece, none begun
    // Begins field 0 of window 1. The refusals that follow must each leave these two bytes as they
    // are.
    ASSERT_EQ(store(one, field_contents(1, 0, 1, {1, 2})), 0);
    EXPECT_EQ(store(one, field_contents(1, 2, 0, {3, 4})), 1);  // another field
    EXPECT_EQ(store(two, field_contents(2, 0, 0, {3, 4})), 1);  // another window
    Bytes wrong_count = field_contents(1, 0, 0, {3, 4});
    // Byte 7 is the piece's unit count; it now claims two units where only one follows.
    wrong_count[7] = 2;
    EXPECT_EQ(store(one, wrong_count), 1);
    EXPECT_EQ(win_store_field_data(one, nullptr, 0, 0), 1);  // no marker
    const std::uint8_t marker_only[] = {0};
    EXPECT_EQ(win_store_field_data(one, marker_only, 1, 0), 1);  // no unit count
    EXPECT_EQ(field_data(one.fields[0]), (Bytes{1, 2}));
    EXPECT_EQ(two.fields[0].updated, 0);
}

TEST_F(WindowStore, DataForAFieldBeyondTheTableIsPassedOver) {
    ASSERT_EQ(define(field_definition(3, {}), 1), 0);
    CtrlWindow& window = *win_find_node(1);
    // Valid indexes are 0 to 2. Data for index 5 is reported as stored, and so is its further
    // piece, but no field is touched.
    EXPECT_EQ(store(window, field_contents(1, 5, 1, {1, 2})), 0);
    EXPECT_EQ(store(window, field_contents(1, 5, 0, {3, 4})), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(window.fields[i].updated, 0);
}

TEST_F(WindowStore, FieldHoldsAtMost255Units) {
    ASSERT_EQ(define(field_definition(1, {}), 1), 0);
    CtrlWindow& window = *win_find_node(1);
    const Bytes piece(248, 0x11);  // 124 units, the most one S_SE carries
    ASSERT_EQ(store(window, field_contents(1, 0, 1, piece)), 0);
    ASSERT_EQ(store(window, field_contents(1, 0, 0, piece)), 0);
    // 124 + 124 + 7 units make exactly 255. One more unit gives 2 and changes nothing, so byte
    // 509, the last of 255 * 2, is still from this piece.
    ASSERT_EQ(store(window, field_contents(1, 0, 0, Bytes(14, 0x22))), 0);  // 255 units
    EXPECT_EQ(window.fields[0].data_length, 255);
    EXPECT_EQ(store(window, field_contents(1, 0, 0, {0x33, 0x33})), 2);
    EXPECT_EQ(window.fields[0].data_length, 255);
    EXPECT_EQ(window.fields[0].data[509], 0x22);
}

TEST_F(WindowStore, TextIsPutTogetherFromItsPieces) {
    ASSERT_EQ(define(text_definition(), 1), 0);
    ASSERT_EQ(define(text_definition(), 2), 0);
    CtrlWindow& one = *win_find_node(1);
    CtrlWindow& two = *win_find_node(2);

    // A further piece before any first one: stored from the start.
    ASSERT_EQ(store(one, text_contents(1, 0, bytes_of("EARLY"))), 0);
    EXPECT_EQ(std::string(one.text.get(), one.text.get() + one.text_length), "EARLY");
    // Marker 5 starts the text anew, replacing "EARLY"; marker 0 appends. Unlike a field, a text
    // accepts a further piece when nothing was begun.
    ASSERT_EQ(store(one, text_contents(1, 5, bytes_of("HELLO "))), 0);
    ASSERT_EQ(store(one, text_contents(1, 0, bytes_of("WORLD"))), 0);
    EXPECT_EQ(one.text_length, 11);
    EXPECT_EQ(std::string(one.text.get(), one.text.get() + one.text_length), "HELLO WORLD");
    EXPECT_EQ(store(two, text_contents(2, 0, bytes_of("X"))), 1);  // another window
    EXPECT_EQ(win_store_text(one, nullptr, 0), 1);                 // no marker

    // The shorter text must also bring the length down, from 11 to 3, or the old tail would show.
    ASSERT_EQ(store(one, text_contents(1, 5, bytes_of("NEW"))), 0);
    EXPECT_EQ(std::string(one.text.get(), one.text.get() + one.text_length), "NEW");
}

TEST_F(WindowStore, TextHoldsAtMost65535Bytes) {
    ASSERT_EQ(define(text_definition(), 1), 0);
    CtrlWindow& window = *win_find_node(1);
    const Bytes chunk(249, 'T');
    ASSERT_EQ(store(window, text_contents(1, 5, chunk)), 0);
    std::size_t total = chunk.size();
    // Stops while the next chunk would no longer fit, so the subtraction below cannot go under
    // zero. With chunks of 249 bytes the total reaches 65487, leaving 48 for the rest.
    while (total + chunk.size() <= kWinTextMax) {
        ASSERT_EQ(store(window, text_contents(1, 0, chunk)), 0);
        total += chunk.size();
    }
    Bytes rest(kWinTextMax - total, 'R');
    ASSERT_EQ(store(window, text_contents(1, 0, rest)), 0);
    EXPECT_EQ(window.text_length, 0xFFFF);
    // A full text refuses even one byte with 2 and keeps its length and last byte.
    EXPECT_EQ(store(window, text_contents(1, 0, bytes_of("!"))), 2);
    EXPECT_EQ(window.text_length, 0xFFFF);
    EXPECT_EQ(window.text[0xFFFE], rest.empty() ? 'T' : 'R');
}

TEST_F(WindowStore, TwoListsAndTheirRelease) {
    ASSERT_EQ(define(text_definition(1), 3), 0);
    // A repeated number does not replace the earlier node; the new one is added behind it.
    ASSERT_EQ(define(text_definition(2), 3), 0);
    EXPECT_EQ(win_find(3)->x, 1);  // the older of two nodes of one number
    EXPECT_EQ(win_first()->next->x, 2);

    // Definitions, lookups and state changes work on the selected list only, so window 3 is out of
    // reach from here on.
    win_current_list = 1;
    EXPECT_EQ(win_first(), nullptr);
    EXPECT_EQ(win_find(3), nullptr);
    ASSERT_EQ(define(text_definition(9), 4), 0);
    EXPECT_EQ(win_find(4)->x, 9);

    // The second argument names the bits to set and the third those to clear; other bits are kept,
    // which is why the mark survives the next call.
    EXPECT_EQ(win_change_state(4, kWinMark | kWinStateChanged, 0), 0);
    EXPECT_EQ(win_change_state(4, 0, kWinStateChanged), 0);
    EXPECT_EQ(win_find(4)->state, kWinMark);
    EXPECT_EQ(win_change_state(3, kWinMark, 0), kPcWindowNotDefined);

    win_free_lists();
    EXPECT_EQ(win_current_list, 0);
    EXPECT_EQ(win_first(), nullptr);
    // The release has to empty the list that was not selected as well, so each is looked at in
    // turn.
    win_current_list = 1;
    EXPECT_EQ(win_first(), nullptr);
}

TEST_F(WindowStore, ReleaseForgetsThePiecesBegun) {
    ASSERT_EQ(define(text_definition(), 1), 0);
    ASSERT_EQ(store(*win_find_node(1), text_contents(1, 5, bytes_of("A"))), 0);
    win_free_lists();
    ASSERT_EQ(define(text_definition(), 1), 0);
    // The text begun went with its node: a further piece starts the new node's text.
    CtrlWindow& fresh = *win_find_node(1);
    ASSERT_EQ(store(fresh, text_contents(1, 0, bytes_of("B"))), 0);
    EXPECT_EQ(std::string(fresh.text.get(), fresh.text.get() + fresh.text_length), "B");
    ASSERT_EQ(define(text_definition(), 2), 0);
    // "B" came as a further piece yet counts as beginning window 1's text, so a further piece for
    // window 2 is refused.
    EXPECT_EQ(store(*win_find_node(2), text_contents(2, 0, bytes_of("C"))), 1);  // 1's text
}

}  // namespace
