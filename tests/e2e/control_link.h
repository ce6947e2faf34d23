// The library's link to the simulated control over its pseudo-terminal, for the end-to-end
// tests of the remote operations: COM1 is the simulator's device, opened at 9600 baud, and no
// key ends a wait.
//
//     SimControl sim({"--status-word", "7"}, root.path());
//     open_link(sim);
//     ASSERT_EQ(cmd_login("DATA"), 0);
//     ... the operations under test ...
//     EXPECT_TRUE(dispatch_until([] { return link_labels_changed != 0; }));
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "tests/support/sim_fixture.h"

class ControlLink : public ::testing::Test {
   protected:
    void open_link(SimControl& sim) {
        ::setenv("ZEM_COM1", sim.device().c_str(), 1);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), kLinkOk);
        opened_ = true;
    }

    void close_link() {
        if (opened_) link_close();
        opened_ = false;
    }

    void TearDown() override {
        close_link();
        ::unsetenv("ZEM_COM1");
    }

    // Waits for the line as an idle PC does, so that the telegrams the control sends on its
    // own are dispatched, until `done()` holds. False when the control sent a request
    // instead, or when `done()` still fails after ten waits (each about a second).
    template <typename Done>
    bool dispatch_until(Done done) {
        for (int waits = 0; waits < 10 && !done(); ++waits) {
            std::uint8_t buffer[kLinkBufferSize] = {};
            std::uint16_t id = 0;
            std::uint16_t length = 0;
            std::uint16_t result = link_receive_request(buffer, id, length);
            if (result != kLinkOnlyMessages && result != kLinkNoTelegram) {
                ADD_FAILURE() << "waiting for the control's own telegrams gave " << result;
                return false;
            }
        }
        return done();
    }

    // Waits for the line as an idle PC does until a wait has dispatched telegrams of the
    // control's own and nothing else (link_receive_request gave 19). False when a request came
    // instead, or after ten waits without any.
    bool dispatch_own_telegrams() {
        for (int waits = 0; waits < 10; ++waits) {
            std::uint8_t buffer[kLinkBufferSize] = {};
            std::uint16_t id = 0;
            std::uint16_t length = 0;
            std::uint16_t result = link_receive_request(buffer, id, length);
            if (result == kLinkOnlyMessages) return true;
            if (result != kLinkNoTelegram) {
                ADD_FAILURE() << "waiting for the control's own telegrams gave " << result;
                return false;
            }
        }
        return false;
    }

    // The log's telegram lines that begin with `prefix` ("CTL>PC M_TD", say).
    static std::vector<std::string> lines_with(const SimControl& sim, const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : sim.telegram_lines()) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }

    ScopedFakeKeyboard keyboard_;
    SimRoot root_;

   private:
    bool opened_ = false;
};
