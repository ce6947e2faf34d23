// SPDX-License-Identifier: Apache-2.0
// zemsim: a simulated ZEM control on a pseudo-terminal or serial port, for end-to-end tests,
// benchmarks and the demo. See `zemsim --help` and sim/README.md.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/block.h"
#include "sim/control_state.h"
#include "sim/faults.h"
#include "sim/line.h"
#include "sim/options.h"
#include "sim/registry.h"
#include "sim/script.h"
#include "sim/server.h"
#include "sim/telegram_log.h"
#include "zem_version.h"

namespace {

// Builds a simulated control from the command line and runs it until sim_serve returns, whose
// result becomes the exit status. The registry, the options and the script are checked before a
// line is opened, so a wrong call ends without creating a pseudo-terminal or a link. One log and
// one fault injector are shared by the line, the block link and the server. Stop signals arrive as
// a byte in a pipe whose read end the line gets, so the pipe must exist before the line is set up.
constexpr int kExitUsage = 2;

// Lives at file scope because a signal handler gets no context argument; the handler writes to
// [1], and the line is given [0].
int stop_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int) {
    const char byte = 1;
    // Only wakes the waits; everything else happens on the way out of the main loop.
    ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
    (void)ignored;
}

bool install_signals() {
    // Non-blocking, so that the handler cannot hang on a full pipe; a full pipe already holds
    // bytes that wake the reader. The pipe comes before the handlers, which write to it.
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(sig, &sa, nullptr) != 0) return false;
    }
    // Writing to a pipe or socket whose reader has gone then fails with EPIPE instead of killing
    // the process before the line is closed.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

int fail(const std::string& message, int code) {
    std::fprintf(stderr, "zemsim: %s\n", message.c_str());
    if (code == kExitUsage) std::fprintf(stderr, "Try 'zemsim --help'.\n");
    return code;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a directory passes; a path that cannot be examined
    // counts as no directory.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    const SimRegistry& registry = sim_registry();
    std::string error;
    // A registry problem does not come from the user's arguments, so it exits without the usage
    // hint.
    if (!registry.problems().empty()) return fail(registry.problems().front(), kExitLineFailed);
    if (!sim_check_topic_options(registry, error)) return fail(error, kExitLineFailed);

    SimOptions options;
    switch (sim_parse_options(argc, argv, registry, options, error)) {
        case OptionsResult::kHelp:
            std::fputs(sim_usage(registry).c_str(), stdout);
            return 0;
        case OptionsResult::kVersion:
            std::puts("zemsim " ZEM_VERSION " - ZEM serial tools");
            return 0;
        case OptionsResult::kError:
            return fail(error, kExitUsage);
        case OptionsResult::kRun:
            break;
    }
    if (!is_directory(options.root))
        return fail("--root " + options.root + " is not a directory", kExitUsage);
    SimScript script;
    if (!options.script_path.empty() &&
        !sim_load_script(options.script_path, registry, script, error)) {
        return fail(error, kExitUsage);
    }
    SimSession session(SimConfig{options.root, options.has_access_code, options.access_code,
                                 options.refused_logins, options.settings});
    if (!options.start_directory.empty() &&
        session.files().change_directory(options.start_directory) != 0) {
        return fail("--drive " + options.start_directory + " is no drive or directory of the root",
                    kExitUsage);
    }
    if (!install_signals()) return fail("cannot install signal handlers", kExitLineFailed);
    // A paced line sleeps for every byte; the kernel's default slack of 50 us per sleep would
    // make the simulated line slower than the real one it stands for.
    if (options.pace) prctl(PR_SET_TIMERSLACK, 1UL);

    TelegramLog log;
    if (!options.log_path.empty() && !log.open(options.log_path, error)) {
        return fail(error, kExitUsage);
    }
    // Set before the line exists, so that the log knows the code before the first telegram.
    if (options.has_access_code) log.set_secret(options.access_code);
    FaultInjector faults(options.faults, options.seed);
    SimLine line(log, faults);
    line.set_stop_fd(stop_pipe[0]);
    line.set_pacing(options.pace);
    bool opened = options.device.empty() ? line.open_pty(options.baud, error)
                                         : line.open_device(options.device, options.baud, error);
    if (!opened) return fail(error, kExitLineFailed);
    if (!options.link_path.empty() && !line.make_link(options.link_path, error)) {
        line.close();
        return fail(error, kExitLineFailed);
    }
    std::printf("zemsim: listening on %s\n", line.device_path().c_str());
    // Stdout is fully buffered when it is a pipe; without the flush a program waiting for this
    // line would not see it.
    std::fflush(stdout);

    BlockLink link(line, faults, log);
    // The initialisers go by position and must follow the order of the fields; a null script means
    // that no --script was given.
    ServerParts parts{line,
                      link,
                      session,
                      faults,
                      log,
                      registry,
                      options.overrides,
                      options.unsolicited,
                      options.script_path.empty() ? nullptr : &script,
                      options.once};
    int code = sim_serve(parts);
    line.close();
    return code;
}
