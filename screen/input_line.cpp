// SPDX-License-Identifier: Apache-2.0
// One line of keyboard input with echo at the cursor.
#include "platform/keyboard.h"
#include "screen/window.h"

namespace {

constexpr int kKeyBackspace = 8;
constexpr int kKeyEnter = 13;
constexpr int kFirstKeyWithoutCharacter = 256;

int to_upper(int code) {
    return (code >= 'a' && code <= 'z') ? code - 'a' + 'A' : code;
}

// The next key that can take part in the line, sleeping until one comes; Esc when the
// keyboard input has ended.
int next_key(int upper) {
    for (;;) {
        int code = plat_key_waiting() ? plat_read_key() : 0;
        if (code == 0) {
            code = plat_wait_key();
            if (code < 0) return kPlatKeyEscape;
        }
        // Arrows and function keys have no character to store.
        if (code >= kFirstKeyWithoutCharacter) continue;
        return upper ? to_upper(code) : code;
    }
}

}  // namespace

int scr_input_line(char* buffer, int max, int upper) {
    std::uint16_t col = 0;
    std::uint16_t row = 0;
    scr_where(col, row);
    int count = 0;
    for (;;) {
        int code = next_key(upper);
        if (code == kKeyBackspace) {
            if (count > 0) {
                --col;
                scr_goto(col, row);
                scr_put_char_keep(col, row, ' ');
                --count;
            }
        } else if (code == kKeyEnter) {
            buffer[count] = '\0';
            return count;
        } else if (code == kPlatKeyEscape) {
            buffer[0] = '\0';
            return -1;
        } else if (count < max) {
            scr_put_char_keep(col, row, static_cast<std::uint8_t>(code));
            buffer[count++] = static_cast<char>(code);
            ++col;
            scr_goto(col, row);
        } else {
            scr_beep();
        }
    }
}
