// SPDX-License-Identifier: Apache-2.0
// The progress line's text: what it shows for the figures of a transfer, and that it fits an
// 80-column terminal whatever the label.
#include "zem/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::uint64_t kSecond = 1000000000;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ProgressText, ShowsBarPercentRateAndTimeLeftOnlyWhereKnown) {
    struct Case {
        std::uint64_t done, total, elapsed_ns;
        std::vector<std::string> shown, not_shown;
    };
    const Case cases[] = {
        // Half of 20 kB in 5 s: 2 kB/s, 5 s to go.
        {10000,
         20000,
         5 * kSecond,
         {"[######......]", " 50%", "10.0 kB", "2.0 kB/s", "0:05 left"},
         {}},
        // Unknown total: no bar, no percentage, no time left.
        {1500, 0, 3 * kSecond, {"1.5 kB", "500 B/s"}, {"[", "%", "left"}},
        // More than announced (a text transfer's line ends): held at the total, nothing left.
        {30000, 20000, kSecond, {"[############]", "100%", "20.0 kB"}, {"left"}},
        // Nothing moved yet, or no time passed: no rate to tell.
        {0, 20000, kSecond, {"  0%", " 0 B"}, {"/s", "left"}},
        {500, 20000, 0, {"  2%"}, {"/s", "left"}},
        // An hour and more to go.
        {1000, 4000000, kSecond, {"1:06:39 left"}, {}},
    };
    for (const Case& c : cases) {
        std::string text =
            zem_progress_text("get PLC:\\CYCLE.SYS", "bytes", c.done, c.total, c.elapsed_ns);
        SCOPED_TRACE(text);
        for (const std::string& part : c.shown) EXPECT_TRUE(has(text, part)) << part;
        for (const std::string& part : c.not_shown) EXPECT_FALSE(has(text, part)) << part;
        EXPECT_LE(text.size(), 79u);
    }
}

TEST(ProgressText, CountsOtherUnitsAndCutsLongLabelsFromTheLeft) {
    std::string lines = zem_progress_text("dnc PART1.H", "lines", 1200, 0, 2 * kSecond);
    EXPECT_TRUE(has(lines, "1200 lines")) << lines;
    EXPECT_TRUE(has(lines, "600 lines/s")) << lines;

    std::string label = "backup " + std::string(60, 'D') + "\\LAST.NC";
    std::string text = zem_progress_text(label, "bytes", 999999999, 1000000000, 10 * kSecond);
    EXPECT_LE(text.size(), 79u) << text;
    EXPECT_EQ(text.rfind("...", 0), 0u) << text;
    EXPECT_TRUE(has(text, "LAST.NC")) << text;
}

TEST(ProgressText, AFeedCountsProgramLinesWithItsNoteAndRateFromWhereItBegan) {
    // Lines 2000 to 3000 of 5000 fed in 10 s, resumed from line 2000.
    std::string text =
        zem_progress_text("dnc PART1.H", "lines", 3000, 5000, 10 * kSecond, 120, "N30000", 2000);
    EXPECT_TRUE(has(text, " 60%")) << text;
    EXPECT_TRUE(has(text, "line 3000 of 5000")) << text;
    EXPECT_TRUE(has(text, "N30000")) << text;
    EXPECT_TRUE(has(text, "100 lines/s")) << text;
    EXPECT_TRUE(has(text, "0:20 left")) << text;
}

TEST(ProgressText, FitsEveryWidthAndKeepsWhatMattersLongest) {
    const std::string note = "buffer full, waiting 3:12";
    const std::string label = "dnc " + std::string(40, 'P') + ".H";
    for (int columns : {200, 79, 66, 52, 40, 30, 20, 8, 1}) {
        SCOPED_TRACE(columns);
        for (const std::string& name : {std::string("dnc P.H"), label}) {
            std::string text =
                zem_progress_text(name, "lines", 1234, 5000, 3 * kSecond, columns, note, 0);
            EXPECT_LE(text.size(), static_cast<std::size_t>(columns)) << text;
            if (columns >= 66) {
                EXPECT_TRUE(has(text, "line 1234 of 5000")) << text;
                EXPECT_TRUE(has(text, note)) << text;
            }
            if (columns >= 40) {
                EXPECT_TRUE(has(text, "line 1234 of 5000")) << text;
            }
            if (columns >= 200) {
                EXPECT_TRUE(has(text, "lines/s")) << text;
                EXPECT_TRUE(has(text, "left")) << text;
            }
        }
    }
    // Bytes of a transfer at 40 columns: the rate goes first, the amount stays.
    std::string get =
        zem_progress_text("get PLC:\\CYCLE.SYS", "bytes", 10000, 20000, 5 * kSecond, 40);
    EXPECT_LE(get.size(), 40u) << get;
    EXPECT_TRUE(has(get, "10.0 kB")) << get;
    EXPECT_FALSE(has(get, "/s")) << get;
}

}  // namespace
