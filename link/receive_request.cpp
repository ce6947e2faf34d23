// SPDX-License-Identifier: Apache-2.0
// Receiving a request of the control when the PC serves it. The control's own telegrams
// that come first are dispatched on the way.
#include "link/errors.h"
#include "link/internal.h"
#include "link/link.h"
#include "link/telegrams.h"

std::uint16_t link_receive_request(std::uint8_t* buffer, std::uint16_t& id, std::uint16_t& length) {
    for (;;) {
        length = kLinkBufferSize;
        std::uint16_t result = link_receive_block(buffer, length);
        if (result != kLinkOk) return result;
        if (!link_is_unsolicited(buffer, length)) return link_find_telegram(buffer, length, &id);
        result = link_dispatch_unsolicited(buffer, length);
        if (result != kLinkOk) return result;
        if (link_rx_empty() != 0) return kLinkOnlyMessages;
    }
}
