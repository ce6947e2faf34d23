// SPDX-License-Identifier: Apache-2.0
#include "tool/result_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "link/errors.h"
#include "link/link.h"
#include "tool/control_text.h"

namespace {

// What an error text of the control that holds nothing is shown as.
constexpr char kNoText[] = "the control reported an error without a text";

}  // namespace

bool tool_result_text(std::uint16_t code, char* text, std::size_t size) {
    if (size == 0) return false;
    text[0] = '\0';
    if (code == kLinkErrorText) {
        // The control's text is held in its field, terminated or not; it is shown as every
        // text of the control is (tool/control_text.h).
        // The link gave the text in the PC's code page: back to the control's ISO 8859-1 first.
        char own[sizeof link_error_text + 1] = {};
        std::memcpy(own, link_error_text, strnlen(link_error_text, sizeof link_error_text));
        link_text_from_pc(own);
        std::string shown = tool_control_text(own, kNoText);
        std::snprintf(text, size, "%s", shown.c_str());
        return true;
    }
    const char* message = link_error_message(code);
    if (!message) return false;
    std::snprintf(text, size, "%s", message);
    return true;
}
