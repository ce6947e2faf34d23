// Waiting for what the control sends on its own while a command has no request of its own
// out: its messages and notices are dispatched into the library's unsolicited state as they
// come, and a request of the control is refused (a command that does not serve the control
// answers none).
#pragma once

#include <cstdint>

#include "link/link.h"

enum class ZemFromControl {
    kMessages,  // the control's own telegrams, dispatched
    kRequest,   // a request of the control, refused with 23; it stands in the buffer
    kUnknown,   // a telegram the library does not know; it stands in the buffer
};

// Sleeps until the control sends and takes what came into `telegram` (kLinkBufferSize
// bytes); noise on the line that holds no telegram is passed over. Returns 0 with `what`.
// Errors: 24 when a key waits or a stop was asked (the key is left unread); 13 when the
// device has gone; 8 when no key can come and the reply limit has passed; the line's other
// failures.
std::uint16_t zem_take_from_control(ZemFromControl& what, std::uint8_t* telegram,
                                    std::uint16_t& length);
