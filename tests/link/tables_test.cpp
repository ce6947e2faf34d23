// SPDX-License-Identifier: Apache-2.0
// The error message table and the telegram table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/errors.h"
#include "link/telegrams.h"

namespace {

TEST(ErrorTable, ListedCodesHaveTheirTexts) {
    struct Case {
        std::uint16_t code;
        const char* text;
    };
    const Case cases[] = {
        {1, "General timeout"},
        {8, "No response from ZEM"},
        {17, "Message not yet quitted"},
        {22, "Telegram unknown"},
        {23, "No privilege (log in) for this telegram"},
        {36, "File cannot be deleted"},
        {50, "Parameter errror"},
        {55, "Directory not exists"},
        {65, "Binary code on control not actual"},
        {112, "Data overflow scope"},
        // Codes that share a text.
        {21, "Telegram not expected"},
        {103, "Telegram not expected"},
        {37, "File cannot be created"},
        {100, "File cannot be created"},
        {53, "Not enough space"},
        {101, "Not enough space"},
        {43, "Error while transferring information from the ZEM display"},
        {106, "Error while transferring information from the ZEM display"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(link_error_message(c.code), nullptr) << c.code;
        EXPECT_STREQ(link_error_message(c.code), c.text) << c.code;
    }
}

// What the error report relies on: a code either has one line of text, or none at all, so that
// "Error No: <code>" is shown; no code, however large, reads past the table.
TEST(ErrorTable, TextsAreSingleLinesAndTheGapsHaveNone) {
    int with_text = 0;
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        const char* text = link_error_message(static_cast<std::uint16_t>(code));
        if (text == nullptr) continue;
        ++with_text;
        std::string line(text);
        EXPECT_FALSE(line.empty()) << code;
        EXPECT_EQ(line.find_first_of("\r\n%"), std::string::npos) << code;
        EXPECT_NE(line.back(), ' ') << code;
        EXPECT_LT(code, kLinkMessageTableSize) << code;
    }
    EXPECT_EQ(with_text, 60);
    // Success, the codes the link never gives, the key code and the codes past the control's
    // range are reported by number.
    for (std::uint16_t code :
         {0, 18, 19, 24, 25, 29, 56, 64, 66, 99, 109, 113, 199, 200, 255, 9000}) {
        EXPECT_EQ(link_error_message(code), nullptr) << code;
    }
}

// A failure of the line is one of the link's codes below 20, but not 5: a block that arrived too
// large was carried by the line, and the control waits for the next request. Every answer of a
// control that is still there (20 on, the control's numbers, the PC side's codes) is none.
TEST(ErrorTable, LineFailuresAreTheLinksCodesBelowTwentyButFive) {
    for (std::uint16_t code : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19}) {
        EXPECT_TRUE(link_line_failed(code)) << code;
    }
    for (std::uint16_t code : {0, 5, 20, 21, 22, 23, 24, 30, 36, 46, 65, 101, 111, 255, 9000}) {
        EXPECT_FALSE(link_line_failed(code)) << code;
    }
}

std::uint16_t find(const std::string& telegram, std::uint16_t* id) {
    return link_find_telegram(reinterpret_cast<const std::uint8_t*>(telegram.data()),
                              telegram.size(), id);
}

TEST(TelegramTable, EveryRowIsFoundWithItsId) {
    ASSERT_EQ(kLinkTelegramCount, 82u);
    bool seen_id[90] = {};
    for (const LinkTelegram& row : link_telegrams) {
        std::uint16_t id = 0xFFFF;
        EXPECT_EQ(find(row.mnemonic, &id), kLinkOk) << row.mnemonic;
        EXPECT_EQ(id, row.id) << row.mnemonic;
        ASSERT_LT(row.id, 90);
        EXPECT_FALSE(seen_id[row.id]) << "duplicate id " << row.id;
        seen_id[row.id] = true;
    }
    // The ids 41, 47 and 50 are not used; every other id from 0 to 84 is.
    for (int id = 0; id <= 84; ++id) {
        EXPECT_EQ(seen_id[id], id != 41 && id != 47 && id != 50) << id;
    }
}

TEST(TelegramTable, LookupCases) {
    struct Case {
        const char* telegram;
        std::uint16_t result;
        std::uint16_t id;
    };
    const Case cases[] = {
        {"C_FD", kLinkOk, 53},
        {"S_TB", kLinkOk, 48},
        {"T_WT", kLinkOk, 84},
        {"M_TD", kLinkOk, 76},
        {"X_OK", kLinkOk, 79},
        {"C_FDPLC:CYCLE.SYS", kLinkOk, 53},  // only the first four bytes count
        {"A_XY", kLinkUnknownTelegram, 0},
        {"T_FD", kLinkUnknownTelegram, 0},
        {"t_ok", kLinkUnknownTelegram, 0},
        {"Q_OK", kLinkUnknownTelegram, 0},
        {"X_SC", kLinkUnknownTelegram, 0},  // "M_SC" is in the slice, "X_SC" is not
        {"C_F", kLinkUnknownTelegram, 0},   // shorter than a mnemonic
        {"", kLinkUnknownTelegram, 0},
    };
    for (const Case& c : cases) {
        std::uint16_t id = 0;
        EXPECT_EQ(find(c.telegram, &id), c.result) << c.telegram;
        if (c.result == kLinkOk) {
            EXPECT_EQ(id, c.id) << c.telegram;
        }
    }
}

TEST(TelegramTable, UnsolicitedLookupSearchesOnlyTheMessageSlice) {
    std::uint16_t id = 0;
    const std::uint8_t sc[] = {'M', '_', 'S', 'C'};
    const std::uint8_t ok[] = {'T', '_', 'O', 'K'};
    EXPECT_EQ(link_find_unsolicited(sc, sizeof sc, &id), kLinkOk);
    EXPECT_EQ(id, 70);
    EXPECT_EQ(link_find_unsolicited(ok, sizeof ok, &id), kLinkUnknownTelegram);
}

}  // namespace
