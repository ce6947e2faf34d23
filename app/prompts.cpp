// SPDX-License-Identifier: Apache-2.0
#include "app/prompts.h"

#include <cctype>
#include <cstdio>

#include "app/command_line.h"
#include "app/erase_file.h"
#include "link/errors.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "remote/access.h"
#include "tool/result_text.h"

std::uint16_t app_error_count = 0;

namespace {

// Codes from here on are the tool's own, not the link's.
constexpr std::uint16_t kFirstToolCode = 256;

// Room for the longest text of a code, the control's own included, and for "Error: " before
// it.
constexpr std::size_t kErrorTextSize = 256;
constexpr std::size_t kErrorLineSize = kErrorTextSize + 16;

// The answer to the question: 1 erase, 0 keep, -1 not an answer (the key is ignored).
int answer_of(int key) {
    if (key >= kPlatKeyBase) return -1;
    switch (std::toupper(key)) {
        case 'A':
            app_entry.switch_state = kAppSwitchAll;
            return 1;
        case 'Y':
            return 1;
        case 'N':
            return 0;
        default:
            return -1;
    }
}

// Reports a code of the link or of the control (1 to 255).
void report_link_error(std::uint16_t code) {
    char text[kErrorTextSize];
    if (!tool_result_text(code, text, sizeof text)) {
        app_report_error(code, nullptr);
        return;
    }
    char line[kErrorLineSize];
    std::snprintf(line, sizeof line, "Error: %s", text);
    app_report_error(0, line);
}

}  // namespace

int app_confirm(const char* file_name) {
    if (app_entry.switch_state == kAppSwitchAll || app_entry.switch_state == kAppSwitchYes) {
        return 1;
    }
    std::fputs("\n", stdout);
    for (const char* line : app_entry.display_lines) {
        if (line[0]) std::printf("%s", line);
    }
    std::printf("Erase %s (Yes/No/All):", file_name);
    std::fflush(stdout);

    for (;;) {
        int key = plat_wait_key();
        if (key < 0) {  // end of input: nobody said yes
            std::fputs("\n", stdout);
            return 0;
        }
        int answer = answer_of(key);
        if (answer < 0) continue;
        std::printf("%c\n", key);
        std::fflush(stdout);
        return answer;
    }
}

void app_report_error(std::uint16_t code, const char* text) {
    char number[32];
    if (!text) {
        std::snprintf(number, sizeof number, "Error No: %i", code);
        text = number;
    }
    ++app_error_count;
    std::printf("\n%s", text);
}

bool app_fatal(std::uint16_t code) {
    if (code == kLinkOk) return false;
    if (code < kFirstToolCode) {
        report_link_error(code);
    } else if (code == kAppBadCommandFile) {
        char line[kErrorLineSize];
        std::snprintf(line, sizeof line, "Erase command file %s could not be opened or errorneous",
                      app_command_file);
        app_report_error(code, line);
    } else {
        app_report_error(code, nullptr);
    }
    std::fflush(stdout);
    // After a failure of the line nothing reaches the control; after any other code the
    // control is still there to log out from. The logout's own result no longer matters.
    if (!link_line_failed(code)) cmd_logout(nullptr);
    link_close();
    app_end_message();
    return true;
}

void app_end_message() {
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
