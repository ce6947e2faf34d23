// SPDX-License-Identifier: Apache-2.0
#include "platform/key_decoder.h"

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace {

enum State { kGround = 0, kEscape, kCsi, kCsiLinux, kSs3, kUtf8 };

constexpr std::uint8_t kEsc = 0x1B;
constexpr int kBackspaceKey = 8;
constexpr int kEnterKey = 13;

// The PC scan codes of a key alone and with Shift, Ctrl and Alt.
struct ScanCodes {
    std::uint8_t plain, shift, ctrl, alt;
};

enum Key {
    kUp,
    kDown,
    kRight,
    kLeft,
    kHome,
    kEnd,
    kInsert,
    kDelete,
    kPageUp,
    kPageDown,
    kF1,
    kF2,
    kF3,
    kF4,
    kF5,
    kF6,
    kF7,
    kF8,
    kF9,
    kF10,
    kF11,
    kF12,
    kKeyCount
};

// clang-format off
constexpr ScanCodes kScanCodes[kKeyCount] = {
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
    {0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E},
    {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
};
// clang-format on

constexpr std::uint8_t kShiftTabScan = 0x0F;
// Ctrl-2 (Ctrl-@, Ctrl-Space on a terminal) types NUL; 0 means "no key" to the library, so it
// comes as the PC gives it: no character, the scan code of the 2 key.
constexpr std::uint8_t kCtrlTwoScan = 0x03;

// Alt and a letter: the scan code of the letter's key, rows of the PC keyboard.
constexpr std::uint8_t kAltLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
};
constexpr std::uint8_t kAltOneScan = 0x78;  // Alt-1 .. Alt-9, then Alt-0
constexpr std::uint8_t kAltZeroScan = 0x81;
constexpr std::uint8_t kAltMinusScan = 0x82;
constexpr std::uint8_t kAltEqualsScan = 0x83;

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta.
constexpr unsigned kModShift = 1;
constexpr unsigned kModAlt = 2;
constexpr unsigned kModCtrl = 4;
constexpr unsigned kModMeta = 8;

int scan_key(std::uint8_t scan) {
    return kPlatKeyBase + scan;
}

int key_with(Key key, unsigned modifier) {
    unsigned bits = modifier > 0 ? modifier - 1 : 0;
    const ScanCodes& s = kScanCodes[key];
    if (bits & (kModAlt | kModMeta)) return scan_key(s.alt);
    if (bits & kModCtrl) return scan_key(s.ctrl);
    if (bits & kModShift) return scan_key(s.shift);
    return scan_key(s.plain);
}

// The Alt key for ESC and `byte`, or 0 when the PC keyboard has none.
int alt_key(std::uint8_t byte) {
    if (byte >= 'a' && byte <= 'z') return scan_key(kAltLetterScan[byte - 'a']);
    if (byte >= 'A' && byte <= 'Z') return scan_key(kAltLetterScan[byte - 'A']);
    if (byte >= '1' && byte <= '9')
        return scan_key(static_cast<std::uint8_t>(kAltOneScan + byte - '1'));
    if (byte == '0') return scan_key(kAltZeroScan);
    if (byte == '-') return scan_key(kAltMinusScan);
    if (byte == '=') return scan_key(kAltEqualsScan);
    return 0;
}

// The key of a letter that ends a CSI or SS3 sequence: arrows, Home, End and F1 to F4.
int letter_key(char final, unsigned modifier) {
    switch (final) {
        case 'A':
            return key_with(kUp, modifier);
        case 'B':
            return key_with(kDown, modifier);
        case 'C':
            return key_with(kRight, modifier);
        case 'D':
            return key_with(kLeft, modifier);
        case 'H':
            return key_with(kHome, modifier);
        case 'F':
            return key_with(kEnd, modifier);
        case 'P':
            return key_with(kF1, modifier);
        case 'Q':
            return key_with(kF2, modifier);
        case 'R':
            return key_with(kF3, modifier);
        case 'S':
            return key_with(kF4, modifier);
        case 'Z':
            return scan_key(kShiftTabScan);
        default:
            return 0;
    }
}

// The key of CSI number ~ (the VT220 editing and function keys).
int tilde_key(unsigned number, unsigned modifier) {
    switch (number) {
        case 1:
        case 7:
            return key_with(kHome, modifier);
        case 2:
            return key_with(kInsert, modifier);
        case 3:
            return key_with(kDelete, modifier);
        case 4:
        case 8:
            return key_with(kEnd, modifier);
        case 5:
            return key_with(kPageUp, modifier);
        case 6:
            return key_with(kPageDown, modifier);
        case 11:
            return key_with(kF1, modifier);
        case 12:
            return key_with(kF2, modifier);
        case 13:
            return key_with(kF3, modifier);
        case 14:
            return key_with(kF4, modifier);
        case 15:
            return key_with(kF5, modifier);
        case 17:
            return key_with(kF6, modifier);
        case 18:
            return key_with(kF7, modifier);
        case 19:
            return key_with(kF8, modifier);
        case 20:
            return key_with(kF9, modifier);
        case 21:
            return key_with(kF10, modifier);
        case 23:
            return key_with(kF11, modifier);
        case 24:
            return key_with(kF12, modifier);
        default:
            return 0;
    }
}

// SS3 keys of the numeric keypad in application mode give their characters.
int keypad_key(char final) {
    if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
    switch (final) {
        case 'M':
            return kEnterKey;
        case 'j':
            return '*';
        case 'k':
            return '+';
        case 'l':
            return ',';
        case 'm':
            return '-';
        case 'n':
            return '.';
        case 'o':
            return '/';
        case 'X':
            return '=';
        default:
            return 0;
    }
}

// Reads up to two numbers separated by ';' from the parameters. False when they hold anything
// else (private markers such as '?' or '<', intermediates, more than two numbers).
bool parse_params(const PlatKeyDecoder& d, unsigned& first, unsigned& second) {
    unsigned values[2] = {0, 0};
    bool given[2] = {false, false};
    int index = 0;
    for (std::size_t i = 0; i < d.param_count; ++i) {
        char c = d.params[i];
        if (c == ';') {
            if (++index > 1) return false;
        } else if (c >= '0' && c <= '9') {
            values[index] = values[index] * 10 + static_cast<unsigned>(c - '0');
            if (values[index] > 1000) return false;
            given[index] = true;
        } else {
            return false;
        }
    }
    first = given[0] ? values[0] : 1;
    second = given[1] ? values[1] : 1;
    return true;
}

int finish_csi(const PlatKeyDecoder& d, char final) {
    unsigned first = 1, modifier = 1;
    if (d.overlong || !parse_params(d, first, modifier)) return 0;
    if (final == '~') return tilde_key(first, modifier);
    // Letters take the modifier as the second number ("1;5A"); a lone number is the modifier
    // in some terminals ("5A").
    if (d.param_count > 0 && modifier == 1) modifier = first;
    return letter_key(final, modifier);
}

int finish_ss3(const PlatKeyDecoder& d, char final) {
    unsigned first = 1, modifier = 1;
    if (d.overlong || !parse_params(d, first, modifier)) return 0;
    if (d.param_count > 0) modifier = first;  // "O5P": Ctrl-F1 on older terminals
    int key = letter_key(final, modifier);
    return key != 0 ? key : keypad_key(final);
}

void start_params(PlatKeyDecoder& d, int state) {
    d.state = state;
    d.param_count = 0;
    d.overlong = false;
}

void add_param(PlatKeyDecoder& d, std::uint8_t byte) {
    if (d.param_count < sizeof d.params) {
        d.params[d.param_count++] = static_cast<char>(byte);
    } else {
        d.overlong = true;
    }
}

bool is_param_byte(std::uint8_t b) {
    return b >= 0x20 && b <= 0x3F;  // parameter (0x30-0x3F) and intermediate (0x20-0x2F)
}

bool is_final_byte(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

// The byte as a key of its own, outside any sequence.
int ground(PlatKeyDecoder& d, std::uint8_t byte, int* keys) {
    if (byte == kEsc) {
        d.state = kEscape;
        return 0;
    }
    if (byte == d.erase) {
        keys[0] = kBackspaceKey;
        return 1;
    }
    if (byte == 0) {
        keys[0] = scan_key(kCtrlTwoScan);
        return 1;
    }
    if (byte < 0x80) {
        keys[0] = byte;
        return 1;
    }
    // A UTF-8 lead byte; stray continuation bytes and invalid leads are dropped.
    if (byte >= 0xC2 && byte <= 0xDF) {
        d.unicode = byte & 0x1Fu;
        d.continuation_left = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        d.unicode = byte & 0x0Fu;
        d.continuation_left = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        d.unicode = byte & 0x07u;
        d.continuation_left = 3;
    } else {
        return 0;
    }
    d.state = kUtf8;
    return 0;
}

int after_escape(PlatKeyDecoder& d, std::uint8_t byte, int* keys) {
    if (byte == '[') {
        start_params(d, kCsi);
        return 0;
    }
    if (byte == 'O') {
        start_params(d, kSs3);
        return 0;
    }
    if (byte == kEsc) {  // the first ESC stood alone; the second may begin a sequence
        keys[0] = kPlatKeyEscape;
        return 1;
    }
    d.state = kGround;
    if (int alt = alt_key(byte)) {
        keys[0] = alt;
        return 1;
    }
    // A control character or a typed character after a lone ESC: both keys count. A
    // printable character that the PC has no Alt key for is dropped with the ESC.
    if (byte < 0x20 || byte >= 0x80 || byte == d.erase) {
        keys[0] = kPlatKeyEscape;
        return 1 + ground(d, byte, keys + 1);
    }
    return 0;
}

// Inside CSI or SS3: a byte that cannot belong to the sequence ends it unfinished; the
// sequence is dropped and the byte taken as it comes.
int inside_sequence(PlatKeyDecoder& d, std::uint8_t byte, int* keys) {
    if (d.state == kCsi && d.param_count == 0 && !d.overlong && byte == '[') {
        d.state = kCsiLinux;  // the Linux console's F1 to F5: ESC [ [ A to E
        return 0;
    }
    if (is_param_byte(byte)) {
        add_param(d, byte);
        return 0;
    }
    if (is_final_byte(byte)) {
        int key = d.state == kCsi ? finish_csi(d, static_cast<char>(byte))
                                  : finish_ss3(d, static_cast<char>(byte));
        d.state = kGround;
        if (key == 0) return 0;
        keys[0] = key;
        return 1;
    }
    d.state = kGround;
    return ground(d, byte, keys);
}

int linux_function_key(PlatKeyDecoder& d, std::uint8_t byte, int* keys) {
    d.state = kGround;
    if (byte >= 'A' && byte <= 'E') {
        keys[0] = key_with(static_cast<Key>(kF1 + (byte - 'A')), 1);
        return 1;
    }
    if (is_final_byte(byte) || is_param_byte(byte)) return 0;
    return ground(d, byte, keys);
}

int utf8_continuation(PlatKeyDecoder& d, std::uint8_t byte, int* keys) {
    if ((byte & 0xC0u) != 0x80u) {  // not a continuation: the character is cut short
        d.state = kGround;
        return ground(d, byte, keys);
    }
    d.unicode = d.unicode << 6 | (byte & 0x3Fu);
    if (--d.continuation_left > 0) return 0;
    d.state = kGround;
    int code = d.unicode >= 0x80 ? plat_cp437_from_unicode(d.unicode) : -1;
    if (code < 0) return 0;  // not in the code page (or an overlong form): dropped
    keys[0] = code;
    return 1;
}

}  // namespace

int plat_key_feed(PlatKeyDecoder& decoder, std::uint8_t byte, int keys[kPlatKeysPerByte]) {
    switch (decoder.state) {
        case kEscape:
            return after_escape(decoder, byte, keys);
        case kCsi:
        case kSs3:
            return inside_sequence(decoder, byte, keys);
        case kCsiLinux:
            return linux_function_key(decoder, byte, keys);
        case kUtf8:
            return utf8_continuation(decoder, byte, keys);
        default:
            return ground(decoder, byte, keys);
    }
}

int plat_key_timeout(PlatKeyDecoder& decoder, int keys[kPlatKeysPerByte]) {
    bool lone_escape = decoder.state == kEscape;
    decoder.state = kGround;
    if (!lone_escape) return 0;
    keys[0] = kPlatKeyEscape;
    return 1;
}

bool plat_key_pending(const PlatKeyDecoder& decoder) {
    return decoder.state != kGround;
}
