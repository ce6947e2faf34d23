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

}  // namespace
