// The frame of every command: the settings, the signals, the connection opened and the login
// done before the command's work, the logout and the close after it on every path, and the
// exit code.
#include "zem/zem.h"

#include <cstdio>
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
#include "zem/command_line.h"
#include "zem/progress.h"
#include "zem/run.h"
#include "zem/telegrams_seen.h"

namespace {

constexpr std::size_t kProblemSize = 4200;

// The settings from the environment; false after one line that says which cannot be used.
bool read_settings(ZemRun& run, const ZemArgs& args) {
    char problem[kProblemSize];
    if (!tool_read_reply_limit(link_reply_limit_s, problem, sizeof problem) ||
        !tool_start_trace(args.access_code, problem, sizeof problem)) {
        run.report_text(problem);
        return false;
    }
    return true;
}

int run_command(const ZemInvocation& invocation, ZemArgs& args) {
    const ZemCommand& command = *invocation.command;
    ZemRun run(command.name, invocation.common);
    if (command.prepare) {
        switch (command.prepare(run, args)) {
            case ZemPrepared::kGo:
                break;
            case ZemPrepared::kFailed:
                return kZemExitFailed;
            case ZemPrepared::kUsage:
                zem_show_usage(command.name);
                return kZemExitUsage;
        }
    }
    if (!read_settings(run, args)) return kZemExitFailed;
    // Each option sets what it means: the case bit does not also pack the lines of a text send,
    // as the option word alone would have it.
    if (invocation.common.keep_case) cmd_options |= kCmdKeepCase;
    cmd_line_packing = invocation.common.pack_lines ? CmdLinePacking::kOn : CmdLinePacking::kOff;
    zem_show_telegrams(invocation.common.verbose);
    plat_trace_set_watcher(zem_telegram_seen);
    zem_progress_enable(plat_stderr_is_terminal() && !invocation.common.quiet);
    link_set_progress_observer(zem_progress_observe);

    // From here Ctrl-C and SIGTERM ask the run to stop: the command breaks off, logs out and
    // closes; a second one ends the program at once, port and terminal put back.
    plat_stop_arm();
    // The first look at the keyboard puts a terminal into key-by-key input without echo, so
    // that ESC stops a transfer at once and nothing typed during the run is echoed.
    plat_key_waiting();
    std::uint16_t result = run.open(command.login, command.fallback);
    if (result == kLinkOk && !run.stop_requested()) result = command.run(run, args);
    zem_progress_finish();
    std::uint16_t logout = run.close(result);
    plat_stop_disarm();

    bool failed = result != kLinkOk || run.items_failed();
    // A wait that the stop ended says so, not "key pressed".
    bool stopped_wait = result == kLinkKeyPressed && run.stop_requested();
    if (stopped_wait) {
        run.report_text("stopped");
    } else if (result != kLinkOk && result != kZemReported) {
        run.report(result);
    }
    if (!failed && logout != kLinkOk) {
        run.report(logout);
        failed = true;
    }
    if (!failed && run.stop_requested() && !command.until_stopped) {
        run.report_text("stopped");
        failed = true;
    }
    return failed ? kZemExitFailed : kZemExitOk;
}

}  // namespace

int zem_main(int argc, char** argv) {
    // Ctrl-C, SIGQUIT, SIGTERM, a hang-up or a broken output pipe end the program with 1,
    // after the port and the terminal have been put back; while a command runs, Ctrl-C and
    // SIGTERM first ask it to stop. Lines reach a pipe as soon as they are complete.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
    return run_command(invocation, invocation.args);
}
