// SPDX-License-Identifier: Apache-2.0
// The control's texts made fit for a terminal: ISO 8859-1 to UTF-8, control characters (C0,
// DEL and C1) escaped, the access code masked wherever it stands, an empty text replaced; and
// local UTF-8 names into ISO 8859-1, refusing what it cannot hold or what is no UTF-8.
#include "tool/control_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlText, ShowsIso88591AsUtf8WithControlsEscapedAndTheCodeMasked) {
    char code[] = "40219";
    tool_control_text_mask(code);
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"File locked", "File locked"},
        {"Gr\xfc\xdf"
         "e \xb0"
         "C",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xc2\xb0"
         "C"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"a\x7f"
         "b\x9b"
         "c\x80",
         "a\\x7fb\\x9bc\\x80"},  // DEL and the C1 controls, CSI among them
        {"code 40219, again 40219!", "code *****, again *****!"},
        {std::string("cut\0after", 9), "cut"},
        {"C:\\NC\\P1.H", "C:\\NC\\P1.H"},
    };
    for (const Case& c : cases) EXPECT_EQ(tool_control_text(c.text), c.shown) << c.text;
    EXPECT_EQ(tool_control_text("", "no text"), "no text");
    // The code is kept as it was given, whatever becomes of the caller's buffer.
    code[0] = '9';
    EXPECT_EQ(tool_control_text("40219 90219"), "***** 90219");
    tool_control_text_mask(nullptr);
    EXPECT_EQ(tool_control_text("90219"), "90219");
}

TEST(ControlText, LocalNamesGoIntoIso88591OrAreRefused) {
    struct Case {
        std::string utf8;
        bool converts;
        std::string latin1_or_bad;
    };
    const Case cases[] = {
        {"\xc3\xbcmlaut.nc", true, "\xfcmlaut.nc"},
        {"PLAIN.NC", true, "PLAIN.NC"},
        {"\xc3\xbf", true, "\xff"},
        {"5\xe2\x82\xac", false, "\xe2\x82\xac"},  // the euro sign is beyond U+00FF
        {"\xc0\xa1", false, "\xc0\xa1"},           // an overlong "!"
        {"a\xfc", false, "\xfc"},                  // ISO 8859-1, not UTF-8
        {"\xc3", false, "\xc3"},                   // cut off
        {"\xf0\x9f\x98\x80", false, "\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        std::string out;
        std::string bad;
        EXPECT_EQ(tool_utf8_to_latin1(c.utf8, out, &bad), c.converts) << c.utf8;
        EXPECT_EQ(c.converts ? out : bad, c.latin1_or_bad) << c.utf8;
        if (c.converts) {
            EXPECT_EQ(tool_latin1_to_utf8(out), c.utf8);
        }
    }
}

}  // namespace
