// SPDX-License-Identifier: Apache-2.0
// The dispatch of the control's own telegrams into the unsolicited state, and the text
// conversion between the two character sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/errors.h"
#include "link/link.h"
#include "tests/link/link_fixture.h"

namespace {

// Feeds hand-built telegrams straight to link_dispatch_unsolicited, without a device or peer, and
// checks the global state that each one leaves; the text conversions are then tested on their own.
// The dispatcher's results live in globals such as link_status_bits, link_msg_value and
// link_message_state, so the fixture resets them before and after each test. Within one test they
// carry over from one dispatch to the next, which makes the order of the calls matter.
class Dispatch : public ::testing::Test {
   protected:
    void SetUp() override { link_reset_state(); }
    void TearDown() override { link_reset_state(); }
    std::uint16_t dispatch(const Bytes& telegram) {
        return link_dispatch_unsolicited(telegram.data(),
                                         static_cast<std::uint16_t>(telegram.size()));
    }
};

TEST_F(Dispatch, EachTelegramSetsItsState) {
    // A bit set beforehand shows that M_SC is merged by OR: 0x01 here and 0x02 in the telegram
    // give 0x03.
    link_status_bits[1] = 0x01;
    EXPECT_EQ(dispatch({'M', '_', 'S', 'C', 0x80, 0x02, 0x00, 0x04}), kLinkOk);
    EXPECT_EQ(Bytes(link_status_bits, link_status_bits + 4), (Bytes{0x80, 0x03, 0x00, 0x04}));
    EXPECT_EQ(link_status_changed, 1);

    EXPECT_EQ(dispatch(bytes_of("M_LB")), kLinkOk);
    EXPECT_EQ(link_labels_changed, 1);

    ReadyReports ready;
    EXPECT_EQ(dispatch(bytes_of("M_DR")), kLinkOk);
    EXPECT_EQ(ready.reports(), 1);

    // The value follows the mnemonic with its high byte first.
    EXPECT_EQ(dispatch({'M', '_', 'R', 'I', 0x12, 0x34, 0x56, 0x78}), kLinkOk);
    EXPECT_EQ(link_msg_value, 0x12345678u);
    EXPECT_EQ(link_msg_value_ready, 1);

    // Cleared by hand, since the 1 left by M_RI would satisfy the check after X_PC.
    link_msg_value_ready = 0;
    // The byte after the mnemonic selects the form: 1 carries a value, which starts one byte
    // later, so 0xAA is not part of it.
    EXPECT_EQ(dispatch({'X', '_', 'P', 'C', 1, 0xAA, 0xCA, 0xFE, 0xBA, 0xBE}), kLinkOk);
    EXPECT_EQ(link_msg_value, 0xCAFEBABEu);
    EXPECT_EQ(link_msg_value_ready, 1);

    EXPECT_EQ(dispatch(join({bytes_of("X_PC\x02"), bytes_of("hello"), {0}})), kLinkOk);
    EXPECT_STREQ(link_msg_text, "hello");
    EXPECT_EQ(link_msg_text_ready, 1);

    // The number is the second byte after the mnemonic; X_OK then puts the state back to 0.
    EXPECT_EQ(dispatch({'X', '_', 'E', 'R', 0, 46}), kLinkOk);
    EXPECT_EQ(link_message_state, 46);
    EXPECT_EQ(dispatch(bytes_of("X_OK")), kLinkOk);
    EXPECT_EQ(link_message_state, 0);

    for (const char* quiet : {"M_TC", "M_CR", "M_TT"}) {
        EXPECT_EQ(dispatch(bytes_of(quiet)), kLinkOk) << quiet;
    }
}

TEST_F(Dispatch, UnknownTelegramsGiveTwentyTwo) {
    // Case counts, T_OK and C_FD are telegrams but not among these messages, and the last two are
    // shorter than a mnemonic.
    for (const char* unknown : {"M_ZZ", "X_pc", "T_OK", "C_FD", "M_S", ""}) {
        EXPECT_EQ(dispatch(bytes_of(unknown)), kLinkUnknownTelegram) << unknown;
    }
}

TEST_F(Dispatch, MessageTextsAreCutAndTerminated) {
    // 200 characters: the first 127 and a zero are kept.
    Bytes telegram = join({bytes_of("X_PC\x02"), Bytes(200, 'a'), {0}});
    EXPECT_EQ(dispatch(telegram), kLinkOk);
    EXPECT_EQ(std::string(link_msg_text), std::string(127, 'a'));
    // A short text without its zero byte, after a longer one: nothing of the old one stays.
    EXPECT_EQ(dispatch(bytes_of("X_PC\x03xyz")), kLinkOk);
    EXPECT_STREQ(link_msg_text, "xyz");
}

TEST_F(Dispatch, CapturedDataGoOnlyToTheirTargetAndNeverPastIt) {
    const Bytes telegram = bytes_of("M_TDabcdefgh");
    // Nobody registered: the data are dropped.
    EXPECT_EQ(dispatch(telegram), kLinkOk);

    std::uint8_t target[8] = {};
    std::memset(target, '.', sizeof target);
    // A start value no dispatch here would store, so the check of 5 proves that the length was
    // written.
    std::uint16_t length = 0xFFFF;
    link_td_target = target;
    link_td_length = &length;
    // Less than the real size of the array, so a write past the capacity would show up as a lost
    // dot.
    link_td_capacity = 5;
    EXPECT_EQ(dispatch(telegram), kLinkOk);
    EXPECT_EQ(Bytes(target, target + 8), bytes_of("abcde..."));
    EXPECT_EQ(length, 5);

    link_td_capacity = 8;
    EXPECT_EQ(dispatch(bytes_of("M_TDxy")), kLinkOk);
    EXPECT_EQ(length, 2);
    // The 'c' is left from the previous telegram: only the two bytes received are written.
    EXPECT_EQ(Bytes(target, target + 3), bytes_of("xyc"));
}

TEST_F(Dispatch, ShortTelegramsSetOnlyWhatTheyCarry) {
    EXPECT_EQ(dispatch({'M', '_', 'S', 'C', 0x01, 0x02}), kLinkOk);
    EXPECT_EQ(Bytes(link_status_bits, link_status_bits + 4), (Bytes{0x01, 0x02, 0x00, 0x00}));

    // Three of the four value bytes are not enough to report a value; the same holds for the X_PC
    // form below.
    EXPECT_EQ(dispatch({'M', '_', 'R', 'I', 1, 2, 3}), kLinkOk);
    EXPECT_EQ(link_msg_value_ready, 0);
    EXPECT_EQ(dispatch({'X', '_', 'P', 'C', 1, 0, 1, 2, 3}), kLinkOk);
    EXPECT_EQ(link_msg_value_ready, 0);
    EXPECT_EQ(dispatch(bytes_of("X_PC")), kLinkOk);
    EXPECT_EQ(link_msg_text_ready, 0);

    // With its number byte missing, X_ER must not end the pending state.
    link_message_state = kLinkMessagePending;
    EXPECT_EQ(dispatch({'X', '_', 'E', 'R', 0}), kLinkOk);
    EXPECT_EQ(link_message_state, kLinkMessagePending);
}

// Works on its own copy and keeps the string's length, so bytes behind a zero would be compared
// too.
std::string convert(std::string text, void (*how)(char*)) {
    how(text.data());
    return text;
}

TEST(TextConvert, ExamplesToThePcCharacterSet) {
    EXPECT_EQ(convert("\xC4\xD6\xE9\xF1\xB0\xB5", link_text_to_pc), "\x8E\x99\x82\xA4\xF8\xE6");
    // Outside the converted ranges, and after the zero byte, nothing changes.
    std::string text("A\xD0\xD7\xF0\xF7\xFF\xBF", 7);
    EXPECT_EQ(convert(text, link_text_to_pc), text);
    char with_tail[] = {'\xC4', 0, '\xC4', 0};
    link_text_to_pc(with_tail);
    EXPECT_EQ(with_tail[2], '\xC4');
}

TEST(TextConvert, BackConversionUndoesExactlyWhatWasConverted) {
    int converted = 0;
    // Starts at 1 because a zero byte ends the text.
    for (int c = 1; c < 256; ++c) {
        char one[2] = {static_cast<char>(c), 0};
        link_text_to_pc(one);
        if (static_cast<std::uint8_t>(one[0]) == c) continue;
        ++converted;
        link_text_from_pc(one);
        EXPECT_EQ(static_cast<std::uint8_t>(one[0]), c) << "byte " << c;
    }
    // 46 in all; without this count the loop would also pass if nothing were converted.
    EXPECT_EQ(converted, 16 + 6 + 16 + 6 + 2);
    // Bytes that are no conversion's result pass back unchanged.
    for (int c = 1; c < 256; ++c) {
        bool is_result = false;
        for (int d = 1; d < 256; ++d) {
            char one[2] = {static_cast<char>(d), 0};
            link_text_to_pc(one);
            // For example 0x8E is what 0xC4 becomes, so it turns back into 0xC4 and is left out
            // below.
            if (static_cast<std::uint8_t>(one[0]) == c && d != c) is_result = true;
        }
        if (is_result) continue;
        char one[2] = {static_cast<char>(c), 0};
        link_text_from_pc(one);
        EXPECT_EQ(static_cast<std::uint8_t>(one[0]), c) << "byte " << c;
    }
}

}  // namespace
