#include "zem/from_control.h"

#include "link/errors.h"

std::uint16_t zem_take_from_control(ZemFromControl& what, std::uint8_t* telegram,
                                    std::uint16_t& length) {
    for (;;) {
        std::uint16_t result = link_await_byte();
        if (result != kLinkOk) return result;
        std::uint16_t id = 0;
        length = 0;
        result = link_receive_request(telegram, id, length);
        if (result == kLinkNoEnq || result == kLinkNoTelegram) continue;  // noise
        bool unsolicited = length > 0 && (telegram[0] == 'M' || telegram[0] == 'X');
        switch (result) {
            case kLinkOnlyMessages:
                what = ZemFromControl::kMessages;
                return kLinkOk;
            case kLinkOk:
                what = ZemFromControl::kRequest;
                return link_send_error(kCtlNoPrivilege);
            case kLinkUnknownTelegram:
                what = ZemFromControl::kUnknown;
                // An unknown request still waits for an answer; an unknown notice does not.
                return unsolicited ? kLinkOk : link_send_error(kCtlNoPrivilege);
            default:
                return result;
        }
    }
}
