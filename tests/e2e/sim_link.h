// SPDX-License-Identifier: Apache-2.0
// End-to-end tests of the remote operations: the library's link to the simulated control over
// a pseudo-terminal, in a scratch directory that is the working directory while a test runs
// (for the PC's own files). COM1 is the simulator's device, opened at 9600 baud. The keyboard
// is a fake one whose keys are written ahead, so no key ends a wait unless a test presses one,
// and a control that stops answering ends a reply wait with 8 instead of hanging the test.
// What crossed the line is read back from the simulator's log. The link's state is put back
// to its start values after each test.
//
//     start({"--status-word", "7"}, "DATA");      // root_ served, link opened, logged in
//     ... the operations under test ...
//     EXPECT_TRUE(dispatch_until([] { return link_labels_changed != 0; }));
//     EXPECT_EQ(from_pc()[0], "A_LG " + hex(...));
//
// or, with a simulator of the test's own:
//
//     SimControl sim({}, root.path());
//     open_link(sim);
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "remote/access.h"
#include "testkit/bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sim_fixture.h"

class SimLinkTest : public scratch::ScratchDir {
   protected:
    void SetUp() override {
        ScratchDir::SetUp();
        link_reset_state();
        keyboard_->set_interactive(false);
        link_reply_limit_s = 20;
    }

    void TearDown() override {
        close_link();
        ::unsetenv("ZEM_COM1");
        sim_.reset();
        link_reset_state();
        ScratchDir::TearDown();
    }

    // Starts the simulator on root_ with `args`, opens COM1 on its line and logs in.
    void start(const std::vector<std::string>& args, const char* login = "DNC") {
        sim_ = std::make_unique<SimControl>(args, root_.path());
        open_link(*sim_);
        ASSERT_EQ(cmd_login(login), kLinkOk);
    }

    // Opens COM1 on the simulator's line at its default rate.
    void open_link(const SimControl& sim) {
        ::setenv("ZEM_COM1", sim.device().c_str(), 1);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), kLinkOk);
        opened_ = true;
    }
    void close_link() {
        if (opened_) link_close();
        opened_ = false;
    }

    // The telegrams of one side in the log of start()'s simulator, without the direction:
    // "S_NC 4731..." and so on.
    std::vector<std::string> telegrams_from(const char* direction) const {
        std::vector<std::string> out;
        const std::string prefix = std::string(direction) + " ";
        for (const std::string& line : sim_->telegram_lines()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }
    std::vector<std::string> from_pc() const { return telegrams_from("PC>CTL"); }
    std::vector<std::string> from_control() const { return telegrams_from("CTL>PC"); }

    // The log's telegram lines that begin with `prefix` ("CTL>PC M_TD", say).
    static std::vector<std::string> lines_with(const SimControl& sim, const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : sim.telegram_lines()) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }

    // A file's lines, split at LF.
    static std::vector<std::string> lines_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static std::string hex(const std::string& bytes) { return hex_of(bytes); }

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

    ScopedFakeKeyboard keyboard_;
    SimRoot root_;
    std::unique_ptr<SimControl> sim_;

   private:
    bool opened_ = false;
};
