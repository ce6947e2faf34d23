// SPDX-License-Identifier: Apache-2.0
// The control's side of the C_RP and C_RC requests, which hand it a small payload:
//   C_RP 1 number name   T_OK; 50 without the number or the name's zero byte
//   C_RP 2 texts         T_OK for any number of texts, each with its zero byte (none too)
//   C_RP 3 text          T_OK for one text with its zero byte, the same for type 4
//   C_RC value           T_OK for exactly one byte
// Anything else is answered with 50 ("Parameter error"). Both need a login; --refuse C_RP=CODE
// or C_RC=CODE makes the control refuse one of them.
#include <algorithm>

#include "sim/registry.h"
#include "sim/request.h"

namespace {

constexpr std::uint8_t kTypeFile = 1;
constexpr std::uint8_t kTypeList = 2;
constexpr std::uint8_t kTypeText3 = 3;
constexpr std::uint8_t kTypeText4 = 4;

// From `start` to the payload's end: texts, each ended by its zero byte, `count` of them (any
// number when count is negative).
bool texts_to_end(const SimRequest& request, std::size_t start, int count) {
    std::size_t at = start;
    int found = 0;
    std::string text;
    while (at < request.payload_size()) {
        if (!request.text_at(at, text, at)) return false;
        ++found;
    }
    return count < 0 || found == count;
}

bool well_formed(const SimRequest& request) {
    if (request.payload_size() == 0) return false;
    switch (request.payload()[0]) {
        case kTypeFile:
            return request.payload_size() >= 2 && texts_to_end(request, 2, 1);
        case kTypeList:
            return texts_to_end(request, 1, -1);
        case kTypeText3:
        case kTypeText4:
            return texts_to_end(request, 1, 1);
        default:
            return false;
    }
}

void serve_parameters(SimRequest& request) {
    if (!well_formed(request)) return request.answer_error(kCtlBadParameter);
    request.answer_ok();
}

void serve_control_byte(SimRequest& request) {
    if (request.payload_size() != 1) return request.answer_error(kCtlBadParameter);
    request.answer_ok();
}

const SimRegistration kParameters{SimHandler{"C_RP", SimAccess::kLoggedIn, &serve_parameters}};
const SimRegistration kControlByte{SimHandler{"C_RC", SimAccess::kLoggedIn, &serve_control_byte}};

}  // namespace
