// SPDX-License-Identifier: Apache-2.0
#include "platform/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>

#include "platform/keyboard.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr int kSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

std::atomic<bool> requested{false};
std::atomic<int> requesting_signal{0};
// Readable once a stop was requested: written by the handler, read by nobody, emptied by
// plat_stop_clear. Made once and kept for the program's life.
int stop_pipe[2] = {-1, -1};
struct sigaction previous[kSignalCount];
bool armed = false;

void make_pipe() {
    // The pipe is shared by the signal handler and all keyboards, so a second call keeps it.
    // Non-blocking mode matters at both ends: the handler must not hang on a full pipe, and the
    // drain loop in plat_stop_clear ends when a read finds it empty.
    if (stop_pipe[0] >= 0) return;
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe[0] = stop_pipe[1] = -1;
}

int index_of(int number) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kStopSignals[i] == number) return i;
    }
    return -1;
}

// A second signal goes where it would have gone without the request.
void pass_on(int number) {
    int i = index_of(number);
    if (i >= 0 && previous[i].sa_handler != SIG_DFL && previous[i].sa_handler != SIG_IGN) {
        previous[i].sa_handler(number);
        return;
    }
    // The handler runs with this signal blocked, so the raised one stays pending and takes its
    // default action once on_stop_signal returns.
    signal(number, SIG_DFL);
    raise(number);
}

void on_stop_signal(int number) {
    // The exchange lets one signal alone make the request: a SIGTERM after a SIGINT is passed on,
    // and the recorded number stays SIGINT.
    if (requested.exchange(true)) {
        pass_on(number);
        return;
    }
    requesting_signal.store(number);
    if (stop_pipe[1] >= 0) {
        char mark = 1;
        ssize_t written = write(stop_pipe[1], &mark, 1);
        (void)written;  // a full pipe still polls readable
    }
}

}  // namespace

void plat_stop_arm() {
    // Arming twice would save on_stop_signal itself as the previous handler, and pass_on would
    // then call it without end.
    if (armed) return;
    make_pipe();
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // Each stop signal blocks the other while the handler runs, so the two never nest.
    for (int number : kStopSignals) sigaddset(&sa.sa_mask, number);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kStopSignals[i], &sa, &previous[i]);
    armed = true;
}

void plat_stop_disarm() {
    if (!armed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kStopSignals[i], &previous[i], nullptr);
    armed = false;
}

bool plat_stop_requested() {
    return requested.load();
}

int plat_stop_signal() {
    return requesting_signal.load();
}

void plat_stop_clear() {
    if (stop_pipe[0] >= 0) {
        char drain[64];
        while (read(stop_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    // The number goes first: a signal that arrives after the flag drops then keeps its own number
    // instead of having it wiped.
    requesting_signal.store(0);
    requested.store(false);
}

PlatStopKeyboard::PlatStopKeyboard(PlatKeyboard& inner) : inner_(inner) {
    make_pipe();
    poll_set_ = epoll_create1(EPOLL_CLOEXEC);
    if (poll_set_ >= 0 && stop_pipe[0] >= 0) {
        epoll_event event{};
        // Level-triggered: the set stays readable until the pipe is drained, so a wait begun after
        // the signal still wakes.
        event.events = EPOLLIN;
        event.data.fd = stop_pipe[0];
        epoll_ctl(poll_set_, EPOLL_CTL_ADD, stop_pipe[0], &event);
    }
}

PlatStopKeyboard::~PlatStopKeyboard() {
    if (poll_set_ >= 0) close(poll_set_);
}

bool PlatStopKeyboard::stop_key_due() const {
    return plat_stop_requested() && !stop_key_read_;
}

bool PlatStopKeyboard::key_waiting() {
    if (stop_key_due()) return true;
    return inner_keys() && inner_.key_waiting();
}

int PlatStopKeyboard::read_key() {
    if (stop_key_due()) {
        stop_key_read_ = true;
        return kPlatKeyEscape;
    }
    return inner_keys() ? inner_.read_key() : 0;
}

bool PlatStopKeyboard::at_end() {
    // An ended terminal must not hide the stop: the Escape is still to be read.
    if (stop_key_due()) return false;
    return !inner_keys() || inner_.at_end();
}

int PlatStopKeyboard::wait_fd() {
    if (poll_set_ < 0) return inner_keys() ? inner_.wait_fd() : -1;
    // Once the stop's key has been read the stop no longer wakes anybody: the descriptor
    // then watches the terminal alone, or is none.
    if (plat_stop_requested() && stop_key_read_) return inner_keys() ? inner_.wait_fd() : -1;
    int inner_fd = inner_keys() ? inner_.wait_fd() : -1;
    // The inner descriptor may change between calls. If it goes from 5 to -1, 5 is removed,
    // nothing is added and the set watches the pipe alone. A failed add leaves watched_fd_ at -1,
    // so the next call tries again.
    if (inner_fd != watched_fd_) {
        if (watched_fd_ >= 0) epoll_ctl(poll_set_, EPOLL_CTL_DEL, watched_fd_, nullptr);
        watched_fd_ = -1;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = inner_fd;
        if (inner_fd >= 0 && epoll_ctl(poll_set_, EPOLL_CTL_ADD, inner_fd, &event) == 0) {
            watched_fd_ = inner_fd;
        }
    }
    return poll_set_;
}

void PlatStopKeyboard::on_readable() {
    if (inner_keys()) inner_.on_readable();
}
