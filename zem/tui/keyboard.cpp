// SPDX-License-Identifier: Apache-2.0
// The keyboard of the screen. The library ends a wait for the control's reply on any key
// (24) and its progress hooks read and drop every key but ESC; a technician who presses a key
// during a transfer must not break it off by that, nor lose the key. So while the screen does
// not take keys itself (a transfer, a listing, any request to the control), this keyboard
// keeps the keys that come in a queue of their own and reports only ESC, which stops the
// operation (and drops the keys typed before it). Once the screen takes keys again, the
// queued ones come first.
#include <deque>
#include <memory>

#include "platform/keyboard.h"
#include "zem/tui/tui.h"

namespace {

// Keys kept while an operation runs; more are dropped.
constexpr std::size_t kQueuedKeys = 64;

class TuiKeyboard final : public PlatKeyboard {
   public:
    explicit TuiKeyboard(PlatKeyboard& inner) : inner_(inner) {}

    bool key_waiting() override {
        if (taking_) return !queue_.empty() || inner_.key_waiting();
        take_in();
        return escape_;
    }
    int read_key() override {
        if (taking_) {
            if (!queue_.empty()) {
                int key = queue_.front();
                queue_.pop_front();
                return key;
            }
            return inner_.read_key();
        }
        take_in();
        if (!escape_) return 0;
        escape_ = false;
        return kTuiKeyEscape;
    }
    bool at_end() override { return queue_.empty() && !escape_ && inner_.at_end(); }
    bool interactive() override { return inner_.interactive(); }
    int wait_fd() override { return inner_.wait_fd(); }
    void on_readable() override { inner_.on_readable(); }

    void set_taking(bool taking) { taking_ = taking; }
    PlatKeyboard& inner() { return inner_; }

   private:
    // Reads what has come: ESC is reported (and what was typed before it forgotten), other
    // keys wait for the screen.
    void take_in() {
        while (!escape_ && inner_.key_waiting()) {
            int key = inner_.read_key();
            if (key == kTuiKeyEscape) {
                escape_ = true;
                queue_.clear();
            } else if (key > 0 && queue_.size() < kQueuedKeys) {
                queue_.push_back(key);
            }
        }
    }

    PlatKeyboard& inner_;
    std::deque<int> queue_;
    bool taking_ = false;
    bool escape_ = false;
};

TuiKeyboard* installed = nullptr;

}  // namespace

void tui_keyboard_install() {
    if (installed) return;
    static std::unique_ptr<TuiKeyboard> keyboard;
    keyboard = std::make_unique<TuiKeyboard>(plat_keyboard());
    installed = keyboard.get();
    plat_set_keyboard(installed);
}

void tui_keyboard_remove() {
    if (!installed) return;
    plat_set_keyboard(&installed->inner());
    installed = nullptr;
}

void tui_keyboard_taking(bool taking) {
    if (installed) installed->set_taking(taking);
}
