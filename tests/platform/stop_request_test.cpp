// SPDX-License-Identifier: Apache-2.0
// Ctrl-C and SIGTERM as a request to stop: the first marks it and wakes a sleeping wait with an
// ESC key, a second ends the program as before; keys from a script never count.
#include "platform/stop_request.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/com_ports.h"
#include "platform/fake_keyboard.h"
#include "platform/restore.h"

namespace {

class StopRequest : public ::testing::Test {
   protected:
    // Disarming comes first, so that a late signal cannot mark a new request after the old one is
    // cleared.
    void TearDown() override {
        plat_stop_disarm();
        plat_stop_clear();
    }
};

TEST_F(StopRequest, FirstSignalWakesTheWaitWithOneEscapeKey) {
    // TearDown runs only after both signals, so each turn disarms and clears for itself at its
    // end.
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        FakeKeyboard terminal;
        PlatStopKeyboard keyboard(terminal);
        plat_stop_arm();
        EXPECT_FALSE(keyboard.key_waiting());

        // The delay lets the main thread settle into its wait first. kill addresses the whole
        // process, so either thread may take the signal and the sleeper must wake in both cases.
        std::thread signaller([number] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(getpid(), number);
        });
        // About five seconds: the signal, not the deadline, must end this wait.
        constexpr std::uint16_t kDeadlineTicks = 91;
        std::uint16_t start = plat_ticks();
        // The wait may return early, so the loop tests the condition again. The cast keeps the
        // difference right when the 16-bit counter wraps: from 65530 to 4 is 10 ticks.
        while (!keyboard.key_waiting() &&
               static_cast<std::uint16_t>(plat_ticks() - start) < kDeadlineTicks) {
            plat_wait({.keyboard = &keyboard}, start, kDeadlineTicks);
        }
        signaller.join();
        EXPECT_LT(static_cast<std::uint16_t>(plat_ticks() - start), kDeadlineTicks);

        EXPECT_TRUE(plat_stop_requested());
        EXPECT_EQ(plat_stop_signal(), number);
        ASSERT_TRUE(keyboard.key_waiting());
        EXPECT_FALSE(keyboard.at_end());
        EXPECT_EQ(keyboard.read_key(), 27);
        EXPECT_FALSE(keyboard.key_waiting());  // once only
        plat_stop_disarm();
        plat_stop_clear();
    }
}

TEST_F(StopRequest, KeysCountOnlyFromATerminal) {
    FakeKeyboard input;
    PlatStopKeyboard keyboard(input);
    input.press('x');
    input.set_interactive(false);  // a script's bytes
    // The key is hidden, not consumed: the same 'x' is read below once the input counts as a
    // terminal.
    EXPECT_FALSE(keyboard.key_waiting());
    EXPECT_EQ(keyboard.read_key(), 0);
    EXPECT_TRUE(keyboard.at_end());
    EXPECT_FALSE(keyboard.interactive());

    input.set_interactive(true);  // a person at a terminal
    EXPECT_TRUE(keyboard.key_waiting());
    EXPECT_FALSE(keyboard.at_end());
    EXPECT_EQ(keyboard.read_key(), 'x');
}

TEST_F(StopRequest, SecondSignalOrADisarmedOneEndsTheProgramThroughTheRestorers) {
    // In this style the child starts the test binary afresh instead of going on from a fork, which
    // matters because another test here starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two signals differ, so the second need not repeat the first. Code 3 means the first was
    // not marked, 4 that the second did not end the program.
    EXPECT_EXIT(
        {
            plat_restore_install_signals(7);
            plat_stop_arm();
            raise(SIGINT);
            if (!plat_stop_requested()) _exit(3);
            raise(SIGTERM);
            _exit(4);
        },
        ::testing::ExitedWithCode(7), "");
    // Once disarmed, the very first signal must end the program with the restorers' code.
    EXPECT_EXIT(
        {
            plat_restore_install_signals(7);
            plat_stop_arm();
            plat_stop_disarm();
            raise(SIGTERM);
            _exit(4);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(ComDevicePath, ChosenPathWinsOverTheEnvironmentUntilGivenBack) {
    // The functions count ports from zero, so index 1 belongs to ZEM_COM2.
    setenv("ZEM_COM2", "/dev/from-environment", 1);
    char path[64];
    ASSERT_TRUE(plat_set_com_device_path(1, "/dev/ttyUSB3"));
    ASSERT_TRUE(plat_com_device_path(1, path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyUSB3");
    ASSERT_TRUE(plat_com_device_path(0, path, sizeof path));
    EXPECT_STRNE(path, "/dev/ttyUSB3");  // the other ports keep their own

    ASSERT_TRUE(plat_set_com_device_path(1, nullptr));
    ASSERT_TRUE(plat_com_device_path(1, path, sizeof path));
    EXPECT_STREQ(path, "/dev/from-environment");
    unsetenv("ZEM_COM2");

    // The indexes just outside 0 to 3 are refused. The last call uses a valid port, so its length
    // alone must be the reason.
    EXPECT_FALSE(plat_set_com_device_path(4, "/dev/ttyUSB0"));
    EXPECT_FALSE(plat_set_com_device_path(-1, "/dev/ttyUSB0"));
    EXPECT_FALSE(plat_set_com_device_path(0, std::string(4096, 'a').c_str()));
}

}  // namespace
