// SPDX-License-Identifier: Apache-2.0
// The file transfers' tests: a TestControl on the in-memory line under the virtual clock and a
// fake keyboard, in a scratch directory that is the working directory (the user's files), with
// the library's transfer settings put back to their start values around each test.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "remote/file_receive.h"
#include "remote/request.h"
#include "remote/served_root.h"
#include "tests/remote/test_control.h"
#include "tests/support/scratch_dir.h"

inline void reset_transfer_settings() {
    cmd_options = 0;
    cmd_text_line_ends = CmdLineEnds::Lf;
    cmd_set_served_root(nullptr);
}

class FileTransferTest : public scratch::ScratchDir {
   protected:
    void SetUp() override {
        ScratchDir::SetUp();
        reset_transfer_settings();
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
    }
    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
        reset_transfer_settings();
        ScratchDir::TearDown();
    }

    // Every entry below the scratch directory, hidden ones (a temporary file) included.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(base_)) {
            names.push_back(std::filesystem::relative(e.path(), base_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScopedVirtualClock clock;
    ScopedFakeKeyboard keys;
    MemorySerialDevice device;
    TestControl control{device};
};

// An S_FL with `data`.
inline Bytes s_fl(const std::string& data) {
    return telegram("S_FL", bytes_of(data));
}

// A request with a name, its zero byte and, when given, a type byte.
inline Bytes named(const std::string& mnemonic, const std::string& name, int type = -1) {
    Bytes t = concat({bytes_of(mnemonic), bytes_of(name), {0}});
    if (type >= 0) t.push_back(static_cast<std::uint8_t>(type));
    return t;
}
