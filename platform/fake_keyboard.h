// SPDX-License-Identifier: Apache-2.0
// A keyboard for tests: keys are queued by the test (or by actions on the virtual clock),
// and the input can be marked as ended.
#pragma once

#include <deque>

#include "platform/keyboard.h"

class FakeKeyboard final : public PlatKeyboard {
   public:
    void press(int key) { keys_.push_back(key); }
    void end_input() { ended_ = true; }
    // Keys written ahead by a script rather than pressed at a terminal.
    void set_interactive(bool on) { interactive_ = on; }

    bool key_waiting() override { return !keys_.empty(); }
    int read_key() override {
        if (keys_.empty()) return 0;
        int key = keys_.front();
        keys_.pop_front();
        return key;
    }
    bool at_end() override { return ended_ && keys_.empty(); }
    int wait_fd() override { return -1; }
    bool interactive() override { return interactive_; }

   private:
    std::deque<int> keys_;
    bool ended_ = false;
    bool interactive_ = true;
};

// Installs a FakeKeyboard for the lifetime of the object.
class ScopedFakeKeyboard {
   public:
    ScopedFakeKeyboard() { plat_set_keyboard(&keyboard_); }
    ~ScopedFakeKeyboard() { plat_set_keyboard(nullptr); }
    FakeKeyboard& operator*() { return keyboard_; }
    FakeKeyboard* operator->() { return &keyboard_; }

   private:
    FakeKeyboard keyboard_;
};
