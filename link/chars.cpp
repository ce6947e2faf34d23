// SPDX-License-Identifier: Apache-2.0
// The character layer of the block procedure: DLE coding on top of the driver's byte
// reads and writes.
#include "link/link.h"
#include "serial/com.h"

int link_get_char(std::int16_t port, std::uint8_t& character, std::uint16_t timeout) {
    std::uint8_t byte = 0;
    std::int16_t result = com_get_byte(port, byte, timeout);
    character = byte;
    if (result != 1) return result;
    if (byte != kLinkDle) return 1;

    // DLE introduces either a control pair or a doubled DLE that stands for one data byte.
    result = com_get_byte(port, byte, timeout);
    character = byte;
    if (result == 1 && byte != kLinkDle) return 2;
    return result;
}

int link_put_char(std::int16_t port, std::uint8_t character, bool as_control) {
    // A control pair, or a doubled DLE, goes to the driver in one piece.
    if (as_control || character == kLinkDle) {
        const std::uint8_t pair[2] = {kLinkDle, character};
        std::int16_t sent = com_write(port, pair, 2);
        if (sent < 0) return sent;
        return sent == 2 ? 0 : kComNotOpen;
    }
    return com_put_byte(port, character);
}
