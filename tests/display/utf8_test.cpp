// SPDX-License-Identifier: Apache-2.0
// Code page texts printed as UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/display.h"

namespace {

TEST(ToUtf8, ConvertsKeyNamesAndFrames) {
    char name[kTxtKeyNameSize];
    txt_key_name(name, 0x1A0, 1);
    char out[32];
    EXPECT_EQ(txt_to_utf8(name, out, sizeof out), 3u);
    EXPECT_STREQ(out, "\u2191");
    EXPECT_EQ(txt_to_utf8("\xC9\xCD\xBB Gr\x81\xE1"
                          "e",
                          out, sizeof out),
              17u);
    EXPECT_STREQ(out, "\u2554\u2550\u2557 Gr\u00fc\u00dfe");
    EXPECT_EQ(txt_to_utf8("", out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
}

// A character that does not fit whole is left out, and the text stays terminated.
TEST(ToUtf8, CutsAtWholeCharacters) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    // "AB" and two box pieces of three bytes each: in 6 bytes only "AB", one piece and the NUL.
    EXPECT_EQ(txt_to_utf8("AB\xCD\xCD", out, 6), 5u);
    EXPECT_STREQ(out, "AB\u2550");
    EXPECT_EQ(out[6], 'x');
    EXPECT_EQ(txt_to_utf8("ABC", out, 1), 0u);
    EXPECT_STREQ(out, "");
    out[0] = 'x';
    EXPECT_EQ(txt_to_utf8("ABC", out, 0), 0u);
    EXPECT_EQ(out[0], 'x');
}

}  // namespace
