// SPDX-License-Identifier: Apache-2.0
// The text rules for names: long names and their stored form, wildcard matching (also against
// the C library's fnmatch on random names) and wildcard target names.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstring>
#include <random>
#include <string>

#include "local/long_names.h"
#include "local/wildcards.h"

namespace {

TEST(LongNames, StoredFormTable) {
    struct Case {
        const char* path;
        bool is_long;
        const char* stored;
    } cases[] = {
        {"ABCDEFGH.NC", false, "ABCDEFGH.NC"},  // 8 characters are not long
        {"ABCDEFGHI.NC", true, "ABCDEFGH.$$D\\I.NC"},
        {"PROGRAM12", true, "PROGRAM1.$$D\\2"},
        {"\\LONGNAME12.H", true, "\\LONGNAME.$$D\\12.H"},
        {"C:\\NC\\ABCDEFGHIJK.H", true, "C:\\NC\\ABCDEFGH.$$D\\IJK.H"},
        {"C:LONGNAME12.H", true, "C:LONGNAME.$$D\\12.H"},
        {"NC/ABCDEFGHIJK.H", true, "NC/ABCDEFGH.$$D\\IJK.H"},
        {"ABCDEFGHIJKLMNOPQRSTU.H", true, "ABCDEFGH.$$D\\IJKLMNOPQRSTU.H"},
        // The scan ends at the first dot of the whole path, also in a directory name.
        {"C:\\DIR.X\\LONGFILENAME.H", false, "C:\\DIR.X\\LONGFILENAME.H"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loc_name_is_long(c.path), c.is_long) << c.path;
        char out[kLocPathSize];
        ASSERT_TRUE(loc_long_path(out, sizeof out, c.path)) << c.path;
        EXPECT_STREQ(out, c.stored);
    }
}

TEST(LongNames, PathsThatDoNotFitAreRefusedNotCut) {
    char out[kLocPathSize];
    std::string dirs = "\\" + std::string(60, 'D') + "\\";            // 62 characters
    std::string long_fits = dirs + "ABCDEFGHIJKL";                    // 74: stored 79
    std::string long_too_long = dirs + "ABCDEFGHIJKLM";               // 75: stored 80
    std::string short_fits = "\\" + std::string(73, 'D') + "\\A.NC";  // 79
    EXPECT_TRUE(loc_long_path(out, sizeof out, long_fits.c_str()));
    EXPECT_EQ(std::strlen(out), 79u);
    EXPECT_FALSE(loc_long_path(out, sizeof out, long_too_long.c_str()));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(loc_long_path(out, sizeof out, short_fits.c_str()));
    EXPECT_FALSE(loc_long_path(out, sizeof out, (short_fits + "C").c_str()));
    EXPECT_FALSE(loc_long_path(out, 4, "ABC.H"));
    EXPECT_STREQ(out, "");
}

TEST(LongNames, LongNameDirectoriesHaveAnEightCharacterStem) {
    struct Case {
        const char* name;
        bool long_dir;
    } cases[] = {
        {"ABCDEFGH.$$D", true},   {"abcdefgh.$$d", true},  {"ABCDEFG.$$D", false},
        {"XABCDEFGH.$$D", false}, {"ABC.DEFG.$$D", false}, {"ABCDEFGH.$$DX", false},
        {"NOTES.$$D.TXT", false}, {"ABCDEFGH.$$E", false},
    };
    for (const Case& c : cases) EXPECT_EQ(loc_is_long_dir_name(c.name), c.long_dir) << c.name;
}

TEST(Wildcards, MatchTable) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        // A name without a dot is matched as if it had one.
        {"README", "*.*", true},
        {"README", "README.", true},
        {"README", "READ*", true},
        {"README", "README", false},
        {"prog1.h", "PROG?.H", true},  // letters without regard to case
        {"ABC.H", "A*", true},         // the star runs across the dot
        {"A.B.H", "*.H", true},
        {"AB.H", "AB?.H", false},  // "?" needs a character
        {"AB.H", "*", true},
        {"", "*", true},
        {"X.H", "", false},
        // After a star, "?" still stands for one character (and after a backtrack too).
        {"A.H", "*?.H", true},
        {"PX.NC", "P*?.NC", true},
        {"P.NC", "P*?.NC", false},
        {"ABAB.C", "*AB?C", true},
        {"AAB.H", "*A?.H", true},
        {"ABC.H", "*B?.H", true},
        {"ABC.H", "*X?.H", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loc_wild_match(c.name, c.pattern), c.matches)
            << "name " << c.name << " pattern " << c.pattern;
    }
}

// Random names and patterns over a small alphabet, so that matches are frequent: the matcher
// must agree with fnmatch (case folded) on the name with its dot.
TEST(Wildcards, AgreesWithFnmatchOnRandomNames) {
    std::mt19937 random(20240611);
    const char name_chars[] = "AaBb.";
    const char pattern_chars[] = "AaBb.*?";
    auto text = [&](const char* chars, std::size_t count, std::size_t max_length) {
        std::string s(random() % (max_length + 1), ' ');
        for (char& c : s) c = chars[random() % count];
        return s;
    };
    int matches = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string name = text(name_chars, 5, 8);
        std::string pattern = text(pattern_chars, 7, 7);
        std::string dotted = name.find('.') == std::string::npos ? name + "." : name;
        bool expected = fnmatch(pattern.c_str(), dotted.c_str(), FNM_CASEFOLD) == 0;
        ASSERT_EQ(loc_wild_match(name.c_str(), pattern.c_str()), expected)
            << "name \"" << name << "\" pattern \"" << pattern << "\"";
        matches += expected;
    }
    EXPECT_GT(matches, 1000);  // matches were compared, not only refusals
}

TEST(Wildcards, TargetTable) {
    struct Case {
        const char* source;
        const char* pattern;
        const char* target;
    } cases[] = {
        {"PROG1.H", "*.BAK", "PROG1.BAK"},   {"ABC.H", "X?Z.*", "XBZ.H"},
        {"AB.C", "???X.?", "AB.C"},  // the third "?" finds no character: X is skipped
        {"PROG1.H", "*", "PROG1."},          {"PROG1.H", "", "PROG1.H"},
        {"PROG1.H", "OTHER.NC", "OTHER.NC"},  // no wildcard: the pattern itself
        {"README", "*.TXT", "README.TXT"},   {"A.TAR.GZ", "*.*", "A.TAR.GZ"},
        {"A.TAR.GZ", "B*.?", "B.T"},  // "*" copies from its output position on
        {"LONG.EXT", "?.E*", "L.EXT"},       {"AB.CDE", "*.?X*", "AB.CXE"},
    };
    for (const Case& c : cases) {
        char out[40];
        ASSERT_TRUE(loc_wild_target(c.source, c.pattern, out, sizeof out)) << c.source;
        EXPECT_STREQ(out, c.target) << c.source << " " << c.pattern;
    }
}

TEST(Wildcards, OutputsThatDoNotFitAreRefused) {
    char out[10];
    EXPECT_TRUE(loc_wild_target("PROG1.H", "*.BAK", out, sizeof out));  // 9 and the zero
    EXPECT_FALSE(loc_wild_target("PROG12.H", "*.BAK", out, sizeof out));
    EXPECT_STREQ(out, "");

    char name[6] = "ABCD";
    EXPECT_TRUE(loc_add_dot(name, sizeof name));
    EXPECT_STREQ(name, "ABCD.");
    EXPECT_TRUE(loc_add_dot(name, sizeof name));  // has a dot: unchanged
    char full[5] = "ABCD";
    EXPECT_FALSE(loc_add_dot(full, sizeof full));
    EXPECT_STREQ(full, "ABCD");

    EXPECT_TRUE(loc_has_wildcard("A*"));
    EXPECT_TRUE(loc_has_wildcard("?"));
    EXPECT_FALSE(loc_has_wildcard("A.B"));
}

}  // namespace
