// End-to-end tests of the remote operations: the library on COM1 against the simulated control
// on a pseudo-terminal, logged in, with a scratch working directory for the PC's own files.
// What crossed the line is read back from the simulator's log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "remote/access.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sim_fixture.h"

class SimSessionTest : public scratch::ScratchDir {
   protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // Keys are written ahead, so a control that stops answering ends a wait with 8
        // instead of hanging the test.
        keys_->set_interactive(false);
        link_reply_limit_s = 20;
    }

    void TearDown() override {
        if (opened_) link_close();
        opened_ = false;
        ::unsetenv("ZEM_COM1");
        sim_.reset();
        link_reply_limit_s = 0;
        ScratchDir::TearDown();
    }

    // Starts the simulator with `args`, opens COM1 on its line at 9600 baud and logs in.
    void start(const std::vector<std::string>& args, const char* login = "DNC") {
        sim_ = std::make_unique<SimControl>(args, root_.path());
        ::setenv("ZEM_COM1", sim_->device().c_str(), 1);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        opened_ = true;
        ASSERT_EQ(cmd_login(login), 0);
    }

    // The telegrams of one side in the log, without the direction: "S_NC 4731..." and so on.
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

    // A file's lines, split at LF.
    static std::vector<std::string> lines_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static std::string hex(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    SimRoot root_;
    std::unique_ptr<SimControl> sim_;
    ScopedFakeKeyboard keys_;
    bool opened_ = false;
};
