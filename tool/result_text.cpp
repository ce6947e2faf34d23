#include "tool/result_text.h"

#include <cstdio>

#include "link/errors.h"
#include "link/link.h"

bool tool_result_text(std::uint16_t code, char* text, std::size_t size) {
    if (size == 0) return false;
    text[0] = '\0';
    if (code == kLinkErrorText) {
        // The control's text is held in its field, terminated or not.
        std::snprintf(text, size, "%.*s", static_cast<int>(sizeof link_error_text),
                      link_error_text);
        return true;
    }
    const char* message = link_error_message(code);
    if (!message) return false;
    std::snprintf(text, size, "%s", message);
    return true;
}
