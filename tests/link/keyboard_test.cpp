// SPDX-License-Identifier: Apache-2.0
// The keyboard checks and the progress hooks that stop long operations on ESC.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "link/link.h"
#include "platform/fake_keyboard.h"

namespace {

// Feeds a fake keyboard and checks how keys are read, and how the progress hooks turn ESC into a
// request to stop. A hook takes a waiting key, returns 1 for ESC and 0 otherwise, and passes its
// values to an observer if one is set. The screen-element hook is the exception: it leaves the key
// waiting.
TEST(Keyboard, ReadsWaitingKeysAndNothingElse) {
    ScopedFakeKeyboard keys;
    EXPECT_EQ(link_key_waiting(), 0);
    EXPECT_EQ(link_read_key(), 0);
    keys->press('a');
    // Adding 256 keeps extended keys apart from characters: 0x48 alone would read as 'H'.
    keys->press(256 + 0x48);  // cursor up
    EXPECT_EQ(link_key_waiting(), 1);
    EXPECT_EQ(link_read_key(), 'a');
    EXPECT_EQ(link_read_key(), 256 + 0x48);
    EXPECT_EQ(link_key_waiting(), 0);
}

TEST(Hooks, StopOnEscapeAndConsumeOtherKeys) {
    const std::function<int()> hooks[] = {
        [] { return link_hook_dir(3, 1000); },
        [] { return link_hook_file(10, 5000, nullptr); },
        [] { return link_hook_screen(4); },
        [] { return link_hook_labels(2); },
        [] { return link_hook_program(7, 80, "G01 X10"); },
    };
    for (const auto& hook : hooks) {
        // A new keyboard for each hook, so a key left by one cannot affect the next.
        ScopedFakeKeyboard keys;
        EXPECT_EQ(hook(), 0);  // no key
        keys->press('x');
        EXPECT_EQ(hook(), 0);
        EXPECT_EQ(link_key_waiting(), 0);  // the other key was read all the same
        keys->press(27);
        EXPECT_EQ(hook(), 1);
        EXPECT_EQ(link_key_waiting(), 0);
    }
    // The screen-element hook never stops and leaves the key alone.
    ScopedFakeKeyboard keys;
    keys->press(27);
    EXPECT_EQ(link_hook_elements(), 0);
    EXPECT_EQ(link_key_waiting(), 1);
}

// Kept at file level because the observer lambda captures nothing.
std::vector<LinkProgress> observed;

TEST(Hooks, HandTheirValuesToTheObserverAndStillStopOnEscape) {
    observed.clear();
    link_set_progress_observer([](const LinkProgress& p) { observed.push_back(p); });
    ScopedFakeKeyboard keys;
    keys->press(27);
    // This call consumes the ESC, so the later hooks return 0; its values are reported even though
    // it asks to stop. 70000 would not fit in 16 bits.
    EXPECT_EQ(link_hook_file(10, 70000, nullptr), 1);
    EXPECT_EQ(link_hook_dir(3, 1000), 0);
    EXPECT_EQ(link_hook_screen(4), 0);
    EXPECT_EQ(link_hook_labels(2), 0);
    EXPECT_EQ(link_hook_program(7, 80, "G01 X10"), 0);
    // Removed before the assertions, so a failed ASSERT cannot leave the observer set for later
    // tests.
    link_set_progress_observer(nullptr);
    EXPECT_EQ(link_hook_file(11, 70100, nullptr), 0);  // no observer: nothing more reported

    struct Seen {
        LinkProgressKind kind;
        std::uint32_t count, bytes;
    };
    const Seen expected[] = {{LinkProgressKind::kFile, 10, 70000},
                             {LinkProgressKind::kDirectory, 3, 1000},
                             {LinkProgressKind::kScreen, 4, 0},
                             {LinkProgressKind::kLabels, 2, 0},
                             {LinkProgressKind::kProgram, 7, 80}};
    // Five entries also prove that the call made without an observer added none. A mismatch stops
    // here, before the loop indexes expected.
    ASSERT_EQ(observed.size(), std::size(expected));
    for (std::size_t i = 0; i < observed.size(); ++i) {
        EXPECT_EQ(observed[i].kind, expected[i].kind) << i;
        EXPECT_EQ(observed[i].count, expected[i].count) << i;
        EXPECT_EQ(observed[i].bytes, expected[i].bytes) << i;
    }
}

}  // namespace
