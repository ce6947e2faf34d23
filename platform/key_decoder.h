// SPDX-License-Identifier: Apache-2.0
// Turns the bytes a terminal sends for keys into the library's key codes: characters as they
// are (the terminal's erase character as Backspace, 8), keys without a character as 256 + the
// PC scan code, typed UTF-8 as the code page 437 character. Escape sequences are read whole:
// CSI up to its final byte, SS3 and its key, ESC and a letter or digit as that Alt key; a
// sequence the PC keyboard has no key for is dropped, so it never arrives as Esc and stray
// characters. A lone ESC is known only when nothing follows it: the reader calls
// plat_key_timeout after a short pause.
//
// The decoder is a plain state machine with no input of its own, so it is tested byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatKeyDecoder {
    // The terminal's erase character (VERASE), delivered as Backspace.
    std::uint8_t erase = 0x7F;

    // The state of a sequence in progress; start as zero.
    int state = 0;
    char params[16] = {};  // parameter bytes of a CSI or SS3 sequence
    std::size_t param_count = 0;
    bool overlong = false;  // more parameter bytes than fit: the sequence is dropped
    char32_t unicode = 0;   // the character of a UTF-8 sequence so far
    int continuation_left = 0;
};

// At most this many keys come out of one byte (an Esc that a control character follows).
constexpr int kPlatKeysPerByte = 2;

// Feeds one byte. Writes the keys it completes into `keys` and returns their number (0 while a
// sequence goes on, or when it was dropped). Errors: none.
int plat_key_feed(PlatKeyDecoder& decoder, std::uint8_t byte, int keys[kPlatKeysPerByte]);

// No more bytes came: a lone ESC becomes the Esc key (27), a sequence cut short is dropped.
// Returns the number of keys written. Errors: none.
int plat_key_timeout(PlatKeyDecoder& decoder, int keys[kPlatKeysPerByte]);

// True while the decoder is inside a sequence and waits for more bytes.
bool plat_key_pending(const PlatKeyDecoder& decoder);
