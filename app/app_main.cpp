// SPDX-License-Identifier: Apache-2.0
#include "app/app.h"

#include <cstdio>

#include "app/access_code.h"
#include "app/command_line.h"
#include "app/erase_file.h"
#include "app/prompts.h"
#include "app/settings.h"
#include "link/errors.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "platform/restore.h"
#include "remote/access.h"
#include "remote/file_ops.h"
#include "tool/login.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

// The line format the tool always uses: 8 data bits, no parity, 1 stop bit.
constexpr char kParityNone = 'N';

// Attribute-change results after which an entry is passed over without a word: the control
// does not know the file, or will not lift its protection.
bool skips_entry(std::uint16_t result) {
    return result == kCtlBadFileName || result == kCtlNoSuchFile ||
           result == kCtlAttributeNotAllowed;
}

void show_title_and_port() {
    std::fputs(kAppTitle, stdout);
    std::printf("\n\nPort: %-4s         Baudrate: ", app_port_name);
    std::fflush(stdout);
}

void app_show_baud() {
    if (app_baud != 0) std::printf("%-6lu\n", static_cast<unsigned long>(app_baud));
    std::fflush(stdout);
}

// Logs in to the control's file system: 0, or the link failure that ends the run. A refusal
// by the control is not examined here: it shows itself in the results of the requests that
// follow.
std::uint16_t log_in() {
    return tool_log_in(kToolFileSystemLogin, kToolFileLogin);
}

// Lifts the protection of the current entry's file, asks, and erases it. False when the run
// has ended on a fatal error.
bool erase_entry(const char* access_code) {
    const char* name = app_entry.file_name;
    std::uint16_t result =
        cmd_set_attribute(name, kCmdAttributeProtection, kCmdProtectionOff, access_code);
    // No question about a file the line can no longer reach.
    if (tool_session_over(result)) return !app_fatal(result);
    if (skips_entry(result) || !app_confirm(name)) return true;
    if (app_fatal(cmd_delete_file(name))) return false;
    std::printf("\n%s erased\n", name);
    std::fflush(stdout);
    return true;
}

int run(const char* access_code) {
    // The first look at the keyboard puts a terminal into key-by-key input without echo, so
    // that no key typed during the run is echoed, the answer to a question included.
    plat_key_waiting();
    show_title_and_port();
    std::uint16_t opened = link_open(app_port_name, app_irq, app_baud, kParityNone);
    if (opened == kLinkCannotActivate) app_explain_open_failure(app_port_name);
    if (app_fatal(opened)) return kExitFailure;
    app_show_baud();
    if (app_fatal(log_in())) return kExitFailure;

    if (app_fatal(app_next_entry(kAppEntryOpen))) return kExitFailure;
    for (;;) {
        if (!erase_entry(access_code)) return kExitFailure;
        std::uint16_t next = app_next_entry(kAppEntryNext);
        if (next == kAppEndOfFile) break;
        if (app_fatal(next)) return kExitFailure;
    }

    if (app_fatal(cmd_logout(nullptr))) return kExitFailure;
    link_close();
    app_end_message();
    return app_error_count != 0 ? kExitFailure : kExitOk;
}

}  // namespace

int app_main(int argc, char** argv) {
    // Ctrl-C, SIGQUIT, SIGTERM, a hang-up or a broken output pipe end the run with 1, after
    // the port and the terminal have been put back as they were. Every line is handed on as
    // soon as it is complete, so that what was printed reaches a pipe before such an end.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    plat_restore_install_signals(kExitFailure);

    app_reset_command_line();
    app_reset_entry();
    app_error_count = 0;
    switch (app_info_request(argc, argv)) {
        case AppInfoRequest::kHelp:
            app_show_usage();
            return kExitOk;
        case AppInfoRequest::kVersion:
            std::printf("%s\n", kAppVersionLine);
            return kExitOk;
        case AppInfoRequest::kNone:
            break;
    }
    if (!app_parse_command_line(argc, argv)) {
        app_show_usage();
        return kExitFailure;
    }

    char access_code[kAppAccessCodeSize] = {};
    if (!app_read_access_code(access_code)) return kExitFailure;
    // Without a terminal no key can end a wait for a silent control: the limit does.
    if (!app_read_reply_limit(link_reply_limit_s)) return kExitFailure;
    if (!app_start_trace(access_code)) return kExitFailure;
    return run(access_code);
}
