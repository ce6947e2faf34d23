// SPDX-License-Identifier: Apache-2.0
// The remote operations' tests on the in-memory serial device under the virtual clock and a
// fake keyboard, with a control at the far end (TestControl, or one built on it), and a text
// held in memory for the operations that read one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "link/link.h"
#include "local/text_reader.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "tests/remote/test_control.h"
#include "tests/support/memory_stream.h"

// A text held in memory, read through the DOS text reader (which the operations that read a
// list take); `destroyed`, when given, is set once its stream is closed.
class TextInMemory {
   public:
    explicit TextInMemory(const std::string& text, bool* destroyed = nullptr) {
        loc_text_attach(reader_, open_memory_stream(text, destroyed));
    }
    ~TextInMemory() { loc_text_close(reader_); }
    TextInMemory(const TextInMemory&) = delete;
    TextInMemory& operator=(const TextInMemory&) = delete;
    operator LocTextReader&() { return reader_; }

   private:
    LocTextReader reader_;
};

// A link connection to `Control` on COM1 at 9600 baud.
template <class Control = TestControl>
class OnTheLine : public ::testing::Test {
   protected:
    void SetUp() override {
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
    }
    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
    }

    ScopedVirtualClock clock;
    ScopedFakeKeyboard keys;
    MemorySerialDevice device;
    Control control{device};
};
