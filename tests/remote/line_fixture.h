// The remote operations' tests on the in-memory serial device under the virtual clock and a
// fake keyboard, with a control at the far end (TestControl, or one built on it), and a text
// held in memory for the operations that read one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "remote/text_pieces.h"
#include "tests/remote/test_control.h"

// A text held in memory, as the DOS text reader hands it over (LF line ends); `destroyed`, when
// given, is set once the text is closed.
class TextInMemory final : public CmdTextSource {
   public:
    explicit TextInMemory(std::string text, bool* destroyed = nullptr)
        : text_(std::move(text)), destroyed_(destroyed) {}
    ~TextInMemory() override {
        if (destroyed_) *destroyed_ = true;
    }
    int next_char() override {
        if (at_ >= text_.size()) return kCmdEndOfText;
        return static_cast<unsigned char>(text_[at_++]);
    }

   private:
    std::string text_;
    std::size_t at_ = 0;
    bool* destroyed_;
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
