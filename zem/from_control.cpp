// SPDX-License-Identifier: Apache-2.0
#include "zem/from_control.h"

#include "link/errors.h"
#include "zem/telegrams_seen.h"

// Takes in what the control sends unasked, acknowledges its messages and sorts the rest by the
// receive's result. A caller that gets a request has to answer or refuse it; for an unknown
// telegram the first byte can tell whether it is one, and an empty telegram is not.
bool zem_is_request(const std::uint8_t* telegram, std::uint16_t length) {
    return length > 0 && telegram[0] != 'M' && telegram[0] != 'X';
}

std::uint16_t zem_refuse_request() {
    return link_send_error(kCtlNoPrivilege);
}

std::uint16_t zem_take_from_control(ZemFromControl& what, std::uint8_t* telegram,
                                    std::uint16_t& length) {
    for (;;) {
        std::uint16_t result = link_await_byte();
        if (result != kLinkOk) return result;
        std::uint16_t id = 0;
        length = 0;
        std::uint32_t messages = zem_messages_received();
        result = link_receive_request(telegram, id, length);
        // The counter's rise is the number of messages this receive dispatched: from 5 to 7 sends
        // two X_OK. They go out before the result is looked at, so a failed receive does not leave
        // them unacknowledged.
        for (; messages != zem_messages_received(); ++messages) {
            std::uint16_t acknowledged = link_send_x_ok();
            if (acknowledged != kLinkOk) return acknowledged;
        }
        if (result == kLinkNoEnq || result == kLinkNoTelegram) continue;  // noise
        switch (result) {
            case kLinkOnlyMessages:
                what = ZemFromControl::kMessages;
                return kLinkOk;
            case kLinkOk:
                what = ZemFromControl::kRequest;
                return kLinkOk;
            case kLinkUnknownTelegram:
                what = ZemFromControl::kUnknown;
                return kLinkOk;
            default:
                return result;
        }
    }
}
