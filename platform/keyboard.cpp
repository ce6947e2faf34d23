// Standard input as the keyboard.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/clock.h"
#include "platform/restore.h"

namespace {

// Escape sequences of a terminal's cursor and function keys, with the PC scan codes that
// the library reports for them (256 + scan code).
struct EscapeKey {
    const char* sequence;  // after the ESC
    int scan;
};
constexpr EscapeKey kEscapeKeys[] = {
    {"[A", 0x48},  {"[B", 0x50},  {"[C", 0x4D}, {"[D", 0x4B}, {"[H", 0x47},  {"[F", 0x4F},
    {"OP", 0x3B},  {"OQ", 0x3C},  {"OR", 0x3D}, {"OS", 0x3E}, {"[2~", 0x52}, {"[3~", 0x53},
    {"[5~", 0x49}, {"[6~", 0x51}, {"OH", 0x47}, {"OF", 0x4F},
};
constexpr int kEsc = 27;
constexpr int kEscapeFollowMs = 25;  // a key's sequence arrives at once; a lone ESC does not

class StdinKeyboard final : public PlatKeyboard {
   public:
    bool key_waiting() override {
        if (count_ > 0) return true;
        fill(0);
        return count_ > 0;
    }

    int read_key() override {
        if (!key_waiting()) return 0;
        int key = take();
        if (key == kEsc && is_terminal_) return escape_sequence();
        return key;
    }

    bool at_end() override { return ended_ && count_ == 0; }

    bool interactive() override {
        check_terminal();
        return is_terminal_;
    }

    int wait_fd() override { return ended_ ? -1 : STDIN_FILENO; }

    void restore() {
        if (raw_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
            raw_ = false;
        }
    }

   private:
    // Reads what has come on standard input into the pending buffer, waiting at most
    // `timeout_ms`; notes the end of input.
    void fill(int timeout_ms) {
        if (ended_ || count_ == sizeof pending_) return;
        enter_raw_mode();
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        int rc = poll(&pfd, 1, timeout_ms);
        if (rc <= 0) return;
        unsigned char byte = 0;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            pending_[(first_ + count_) % sizeof pending_] = byte;
            ++count_;
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            ended_ = true;
        }
    }

    int take() {
        int key = pending_[first_];
        first_ = (first_ + 1) % sizeof pending_;
        --count_;
        return key;
    }

    int escape_sequence() {
        char seq[4] = {};
        unsigned len = 0;
        while (len < 3) {
            if (count_ == 0) fill(kEscapeFollowMs);
            if (count_ == 0) break;
            seq[len++] = static_cast<char>(take());
            for (const EscapeKey& k : kEscapeKeys) {
                if (std::string_view(k.sequence) == std::string_view(seq, len)) {
                    return kPlatKeyBase + k.scan;
                }
            }
        }
        // Not a known sequence: the ESC counts alone; what followed it is dropped with it, as
        // a terminal key that the PC keyboard does not have.
        return kEsc;
    }

    void check_terminal() {
        if (terminal_checked_) return;
        terminal_checked_ = true;
        is_terminal_ = isatty(STDIN_FILENO) == 1;
    }

    void enter_raw_mode() {
        if (checked_) return;
        checked_ = true;
        check_terminal();
        if (!is_terminal_ || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            raw_ = true;
            plat_restore_register([](void*) { plat_keyboard_restore(); }, nullptr);
        }
    }

    unsigned char pending_[64] = {};
    unsigned first_ = 0;
    unsigned count_ = 0;
    bool ended_ = false;
    bool checked_ = false;
    bool terminal_checked_ = false;
    bool is_terminal_ = false;
    bool raw_ = false;
    termios saved_{};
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
