// SPDX-License-Identifier: Apache-2.0
// The PC serving its disk on the in-memory line: a scratch directory whose "served" folder is
// the served root's drive C:, and the control at the far end (TestControl), which answers
// only the PC's S_DR entries (with T_OK unless a test says otherwise) and nothing the PC sends
// without awaiting a reply.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "link/link.h"
#include "local/dir_list.h"
#include "local/root.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "remote/served_root.h"
#include "tests/remote/test_control.h"
#include "tests/support/scratch_dir.h"

class ServedOnTheLine : public scratch::ScratchDir {
   protected:
    void SetUp() override {
        ScratchDir::SetUp();
        std::filesystem::create_directories(path("served"));
        ASSERT_EQ(loc_root_serve(root, 'C', path("served").c_str()), LocError::Ok);
        cmd_set_served_root(&root);
        loc_dir_free(LocDirList::Local);
        control.answer = [this](const Bytes& t) {
            if (t.size() >= 4 && std::memcmp(t.data(), "S_DR", 4) == 0) return entry_answer(t);
            return Answer{};
        };
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
    }
    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
        cmd_set_served_root(nullptr);
        loc_dir_free(LocDirList::Local);
        ScratchDir::TearDown();
    }

    // The control's answer to an entry of the PC's listing.
    std::function<Answer(const Bytes&)> entry_answer = [](const Bytes&) { return Answer{kTok}; };

    ScopedVirtualClock clock;
    ScopedFakeKeyboard keys;
    MemorySerialDevice device;
    TestControl control{device};
    LocRoot root;
};
