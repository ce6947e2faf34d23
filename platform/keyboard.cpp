// SPDX-License-Identifier: Apache-2.0
// Standard input as the keyboard.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/restore.h"

namespace {

constexpr int kEscapeFollowMs = 25;  // a key's sequence arrives at once; a lone ESC does not
constexpr std::uint8_t kDefaultErase = 0x7F;

class StdinKeyboard final : public PlatKeyboard {
   public:
    bool key_waiting() override {
        if (count_ > 0) return true;
        fill();
        return count_ > 0;
    }

    int read_key() override {
        if (!key_waiting()) return 0;
        int key = keys_[first_];
        first_ = (first_ + 1) % kQueueSize;
        --count_;
        return key;
    }

    bool at_end() override { return ended_ && count_ == 0; }

    bool interactive() override {
        check_terminal();
        return is_terminal_;
    }

    int wait_fd() override { return ended_ ? -1 : STDIN_FILENO; }

    // Signal-safe: only tcsetattr.
    void restore() {
        if (raw_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
            raw_ = false;
        }
    }

    // Ctrl-Z: the terminal as it was found while the program is stopped, key mode again when it
    // goes on. Signal-safe.
    void suspend() {
        suspended_ = raw_;
        restore();
    }
    void resume() {
        if (!suspended_) return;
        suspended_ = false;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings_) == 0) raw_ = true;
    }

   private:
    static constexpr unsigned kQueueSize = 128;
    static constexpr unsigned kReadChunk = 32;

    // Reads what has come on standard input and turns it into keys. On a terminal a sequence
    // that has begun is waited for a moment, so that a key's bytes are read together and a
    // lone ESC is told from the start of a sequence.
    void fill() {
        enter_raw_mode();
        int timeout_ms = 0;
        while (!ended_ && kQueueSize - count_ >= kReadChunk * kPlatKeysPerByte) {
            pollfd pfd{STDIN_FILENO, POLLIN, 0};
            int rc = poll(&pfd, 1, timeout_ms);
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) break;
            unsigned char bytes[kReadChunk];
            ssize_t got = read(STDIN_FILENO, bytes, is_terminal_ ? sizeof bytes : 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                ended_ = true;
                break;
            }
            for (ssize_t i = 0; i < got; ++i) take(bytes[i]);
            if (!is_terminal_) break;
            timeout_ms = plat_key_pending(decoder_) ? kEscapeFollowMs : 0;
        }
        if (plat_key_pending(decoder_)) {
            int keys[kPlatKeysPerByte];
            push(keys, plat_key_timeout(decoder_, keys));
        }
    }

    // A byte from standard input: on a terminal through the decoder, otherwise as the key.
    void take(unsigned char byte) {
        if (!is_terminal_) {
            int key = byte;
            push(&key, 1);
            return;
        }
        int keys[kPlatKeysPerByte];
        push(keys, plat_key_feed(decoder_, byte, keys));
    }

    void push(const int* keys, int n) {
        for (int i = 0; i < n && count_ < kQueueSize; ++i) {
            keys_[(first_ + count_) % kQueueSize] = keys[i];
            ++count_;
        }
    }

    void check_terminal() {
        if (terminal_checked_) return;
        terminal_checked_ = true;
        is_terminal_ = isatty(STDIN_FILENO) == 1;
    }

    // Key mode: no line editing, no echo, Enter as CR (13) rather than mapped to LF.
    void enter_raw_mode() {
        if (checked_) return;
        checked_ = true;
        check_terminal();
        if (!is_terminal_ || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        cc_t erase = saved_.c_cc[VERASE];
        decoder_.erase = erase != _POSIX_VDISABLE ? erase : kDefaultErase;
        raw_settings_ = saved_;
        raw_settings_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw_settings_.c_iflag &= static_cast<tcflag_t>(~ICRNL);
        raw_settings_.c_cc[VMIN] = 1;
        raw_settings_.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings_) == 0) {
            raw_ = true;
            plat_restore_register([](void*) { plat_keyboard_restore(); }, nullptr);
        }
    }

    int keys_[kQueueSize] = {};
    unsigned first_ = 0;
    unsigned count_ = 0;
    PlatKeyDecoder decoder_;
    bool ended_ = false;
    bool checked_ = false;
    bool terminal_checked_ = false;
    bool is_terminal_ = false;
    bool raw_ = false;
    bool suspended_ = false;
    termios saved_{};
    termios raw_settings_{};
};

StdinKeyboard stdin_keyboard;
PlatKeyboard* current_keyboard = &stdin_keyboard;

}  // namespace

PlatKeyboard& plat_keyboard() {
    return *current_keyboard;
}

void plat_set_keyboard(PlatKeyboard* keyboard) {
    current_keyboard = keyboard ? keyboard : &stdin_keyboard;
}

int plat_wait_key() {
    for (;;) {
        if (plat_key_waiting()) return plat_read_key();
        if (plat_keyboard().at_end()) return -1;
        plat_wait({.keyboard = &plat_keyboard()}, plat_ticks(), 0xFFFF);
    }
}

void plat_keyboard_restore() {
    stdin_keyboard.restore();
}

void plat_keyboard_suspend() {
    stdin_keyboard.suspend();
}

void plat_keyboard_resume() {
    stdin_keyboard.resume();
}
