// The keyboard checks and the progress hooks that stop long operations on ESC.
#include <gtest/gtest.h>

#include <functional>

#include "link/link.h"
#include "platform/fake_keyboard.h"

namespace {

TEST(Keyboard, ReadsWaitingKeysAndNothingElse) {
    ScopedFakeKeyboard keys;
    EXPECT_EQ(link_key_waiting(), 0);
    EXPECT_EQ(link_read_key(), 0);
    keys->press('a');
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

}  // namespace
