// SPDX-License-Identifier: Apache-2.0
#include "zem/service.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#ifdef ZEM_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include "platform/console.h"

namespace {

// Puts a prefix before each output line to suit where it goes, and passes state notices to the
// service manager when built with systemd's library. Lines pass through zem_service_begin_line,
// which leaves them unfinished; zem_service_line adds the text, the line end and the flush.
// Notices pass through notify, which does nothing in a build without ZEM_HAVE_SYSTEMD. The
// keep-alive holds its interval and last sending time in function statics, so one limit covers all
// its callers.
constexpr char kJournalVariable[] = "JOURNAL_STREAM";

using Clock = std::chrono::steady_clock;

void notify(const std::string& state) {
#ifdef ZEM_HAVE_SYSTEMD
    // The 0 leaves NOTIFY_SOCKET in the environment; unsetting it would silence later notices.
    sd_notify(0, state.c_str());
#else
    (void)state;
#endif
}

// Half the watchdog's time, or zero when there is no watchdog.
std::chrono::microseconds keep_alive_interval() {
#ifdef ZEM_HAVE_SYSTEMD
    std::uint64_t usec = 0;
    // Sending at half time leaves room for a late call: a watchdog of 30 s gives an interval of 15
    // s.
    if (sd_watchdog_enabled(0, &usec) > 0) return std::chrono::microseconds(usec / 2);
#endif
    return std::chrono::microseconds(0);
}

bool stream_is_terminal(std::FILE* stream) {
    // A stream other than stdout is taken for stderr.
    return stream == stdout ? plat_stdout_is_terminal() : plat_stderr_is_terminal();
}

}  // namespace

bool zem_service_in_journal() {
    const char* journal = std::getenv(kJournalVariable);
    return journal && *journal && !plat_stdout_is_terminal();
}

void zem_service_begin_line(std::FILE* stream, ZemPriority priority) {
    if (zem_service_in_journal()) {
        std::fprintf(stream, "<%d>", static_cast<int>(priority));
        return;
    }
    if (!stream_is_terminal(stream)) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    std::fputs(stamp, stream);
}

void zem_service_line(std::FILE* stream, ZemPriority priority, const std::string& text) {
    zem_service_begin_line(stream, priority);
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
}

void zem_service_ready(const std::string& state) {
    notify("READY=1\nSTATUS=" + state);
}

void zem_service_state(const std::string& state) {
    notify("STATUS=" + state);
}

void zem_service_alive() {
    static const std::chrono::microseconds interval = keep_alive_interval();
    // Starts at the clock's epoch, not at the first call, so the first keep-alive is normally due
    // at once.
    static Clock::time_point last{};
    if (interval.count() == 0) return;
    Clock::time_point now = Clock::now();
    if (now - last < interval) return;
    last = now;
    notify("WATCHDOG=1");
}

void zem_service_reloading() {
    notify("RELOADING=1");
}

void zem_service_stopping() {
    notify("STOPPING=1");
}
