// SPDX-License-Identifier: Apache-2.0
// The frame of every command: the settings, the signals, the connection opened and the login
// done before the command's work, the logout and the close after it on every path, and the
// exit code.
#include "zem/zem.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/errors.h"
#include "link/link.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/line_trace.h"
#include "platform/restore.h"
#include "platform/stop_request.h"
#include "remote/request.h"
#include "tool/login.h"
#include "tool/settings.h"
#include "zem/access_code.h"
#include "zem/command_line.h"
#include "zem/machines.h"
#include "zem/progress.h"
#include "zem/run.h"
#include "zem/telegrams_seen.h"
#include "zem/transfer_log.h"

namespace {

constexpr std::size_t kProblemSize = 4200;

// The settings from the environment; false after one line that says which cannot be used.
bool read_settings(ZemRun& run) {
    char problem[kProblemSize];
    if (!tool_read_reply_limit(link_reply_limit_s, problem, sizeof problem) ||
        !tool_start_trace(run.access_code(), problem, sizeof problem)) {
        run.report_text(problem);
        return false;
    }
    return true;
}

// The exit code of a command that ended with `result` (already reported).
int exit_code_of(const ZemRun& run, std::uint16_t result) {
    if (result == kZemLocalFailed) return kZemExitLocal;
    if (result == kZemBadSettings) return kZemExitUsage;
    if (result == kZemReported) return kZemExitFailed;
    if (result == kZemLineReported || zem_unconfirmed(result)) return kZemExitLine;
    if (link_line_failed(result)) return kZemExitLine;
    if (result != kLinkOk) return kZemExitFailed;
    if (run.items_failed()) return run.items_done() > 0 ? kZemExitPartial : kZemExitFailed;
    return kZemExitOk;
}

// What a stop by a signal makes of the exit code: 128 + the signal, as shells report it.
int stopped_exit_code(int code) {
    switch (plat_stop_signal()) {
        case SIGINT:
            return kZemExitInterrupted;
        case SIGTERM:
            return kZemExitTerminated;
        default:
            return code == kZemExitOk ? kZemExitFailed : code;
    }
}

// Standard output is checked once at the end: a pipe or a file that could not take the data
// (a full disk, /dev/full) is a local failure, not a success.
bool standard_output_written(ZemRun& run) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    run.report_text(std::string("standard output: ") + std::strerror(errno));
    return false;
}

int run_command(const ZemInvocation& invocation) {
    const ZemCommandEntry& entry = *invocation.entry;
    ZemCommand& command = *invocation.command;
    ZemRun run(entry.name, invocation.common);
    switch (command.prepare(run)) {
        case ZemPrepared::kGo:
            break;
        case ZemPrepared::kFailed:
            return kZemExitFailed;
        case ZemPrepared::kLocalFailed:
            return kZemExitLocal;
        case ZemPrepared::kUsage:
            zem_show_usage(entry.name);
            return kZemExitUsage;
    }
    if (command.connection() == ZemConnection::kNone) {
        int code = exit_code_of(run, command.run(run));
        if (!standard_output_written(run) && code == kZemExitOk) code = kZemExitLocal;
        return code;
    }
    if (!read_settings(run)) return kZemExitFailed;
    std::string problem;
    if (!zem_log_open(invocation.common.log, problem)) {
        run.report_text("--log " + problem);
        return kZemExitLocal;
    }
    zem_log_set_origin(invocation.common.machine, run.device_path());
    // Each option sets what it means: the case bit does not also pack the lines of a text send,
    // as the option word alone would have it.
    if (invocation.common.keep_case) cmd_options |= kCmdKeepCase;
    cmd_line_packing = invocation.common.pack_lines ? CmdLinePacking::kOn : CmdLinePacking::kOff;
    zem_show_telegrams(invocation.common.verbose >= 2);
    plat_trace_set_watcher(zem_telegram_seen);
    zem_progress_enable(plat_stderr_is_terminal() && !invocation.common.quiet);
    link_set_progress_observer(zem_progress_observe);

    // From here Ctrl-C and SIGTERM ask the run to stop: the command breaks off, logs out and
    // closes; a second one ends the program at once, port and terminal put back.
    plat_stop_arm();
    // The first look at the keyboard puts a terminal into key-by-key input without echo, so
    // that ESC stops a transfer at once and nothing typed during the run is echoed.
    plat_key_waiting();
    std::uint16_t result = command.connection() == ZemConnection::kByCommand
                               ? kLinkOk
                               : run.open(entry.login, entry.fallback);
    if (result == kLinkOk && !run.stop_requested()) result = command.run(run);
    zem_progress_finish();
    std::uint16_t logout = run.close(result);
    plat_stop_disarm();

    // A wait that the stop ended says so, not "key pressed".
    bool stopped_wait = result == kLinkKeyPressed && run.stop_requested();
    if (stopped_wait) {
        run.report_text("stopped");
    } else if (result != kLinkOk && result != kZemReported && result != kZemLocalFailed &&
               result != kZemLineReported) {
        run.report(result);
    }
    // The operation is complete: a logout that failed after it is worth a warning, but the
    // work stands and the exit code is the operation's.
    if (result == kLinkOk && logout != kLinkOk) {
        run.report_text("warning: the logout failed: " + zem_result_text(logout));
    }
    int code = exit_code_of(run, result);
    if (run.stop_requested() && !entry.until_stopped) {
        // A stop that broke the work off has said so with its result; one that came between
        // two steps is named here.
        if (result == kLinkOk && !run.items_failed()) run.report_text("stopped");
        code = stopped_exit_code(code);
    }
    if (!standard_output_written(run) && code == kZemExitOk) code = kZemExitLocal;
    return code;
}

}  // namespace

int zem_main(int argc, char** argv) {
    // Ctrl-C, SIGQUIT, SIGTERM, a hang-up or a broken output pipe end the program with 1,
    // after the port and the terminal have been put back; while a command runs, Ctrl-C and
    // SIGTERM first ask it to stop. Lines reach a pipe as soon as they are complete.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    zem_take_access_code_variable();
    plat_restore_install_signals(kZemExitFailed);
    static PlatStopKeyboard keyboard(plat_keyboard());
    plat_set_keyboard(&keyboard);

    ZemInvocation invocation;
    switch (zem_parse_command_line(argc, argv, invocation)) {
        case ZemParsed::kShown:
            return kZemExitOk;
        case ZemParsed::kUsage:
            return kZemExitUsage;
        case ZemParsed::kRun:
            break;
    }
    // The machine (-m, ZEM_MACHINE) gives what the command line did not; a machines file that
    // cannot be used ends the run before anything is opened.
    std::string problem;
    if (invocation.command->connection() != ZemConnection::kNone &&
        !zem_use_machine(invocation.common, problem)) {
        std::fprintf(stderr, "zem: %s\n", problem.c_str());
        return kZemExitUsage;
    }
    return run_command(invocation);
}
