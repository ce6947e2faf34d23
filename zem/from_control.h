// SPDX-License-Identifier: Apache-2.0
// Waiting for what the control sends on its own while a command has no request of its own
// out: its notices and messages are dispatched into the library's unsolicited state as they
// come, and each message of the control (X_PC) is acknowledged with X_OK, as the control
// expects. A request of the control is handed to the caller, which serves it or refuses it.
#pragma once

#include <cstdint>

#include "link/link.h"

enum class ZemFromControl {
    kMessages,  // only the control's own telegrams, dispatched
    kRequest,   // a request of the control; it stands in the buffer and waits for an answer
    kUnknown,   // a telegram the library does not know; it stands in the buffer
};

// Sleeps until the control sends and takes what came into `telegram` (kLinkBufferSize
// bytes); noise on the line that holds no telegram is passed over. Returns 0 with `what`.
// Errors: 24 when a key waits or a stop was asked (the key is left unread); 13 when the
// device has gone; 8 when no key can come and the reply limit has passed; the line's other
// failures, also that of an X_OK.
std::uint16_t zem_take_from_control(ZemFromControl& what, std::uint8_t* telegram,
                                    std::uint16_t& length);

// True when `telegram` (`length` bytes) is a request of the control rather than one of its
// own telegrams (which begin with M or X).
bool zem_is_request(const std::uint8_t* telegram, std::uint16_t length);

// Refuses the control's request: T_ER with 23 ("No privilege (log in) for this telegram"),
// what a control answers for a request it does not serve in its state. Returns the send's
// result. Errors: the send's.
std::uint16_t zem_refuse_request();
