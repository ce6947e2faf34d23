// SPDX-License-Identifier: Apache-2.0
// The host side of the text-screen display: VT sequences to enter and leave it, the window
// size, and the signals of job control and resizing.
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/keyboard.h"
#include "platform/restore.h"

namespace {

// Alternate screen (the shell's screen is kept), autowrap off (writing the bottom right cell
// never scrolls), plain attributes, cleared.
constexpr char kEnterDisplay[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
// Plain attributes, cursor shown, autowrap on, back to the main screen and its cursor.
constexpr char kLeaveDisplay[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

constexpr unsigned kDefaultColumns = 80;
constexpr unsigned kDefaultRows = 25;
constexpr int kBlockedOutputWaitMs = 100;
constexpr int kBlockedOutputTries = 50;

std::atomic<PlatRepaintFn> repaint_fn{nullptr};
std::atomic<bool> is_open{false};
std::atomic<bool> suspended{false};
int restore_slot = -1;

struct sigaction old_tstp {};
struct sigaction old_cont {};
struct sigaction old_winch {};

template <std::size_t N>
void write_text(const char (&text)[N]) {
    plat_terminal_write(text, N - 1);
}

void repaint() {
    PlatRepaintFn fn = repaint_fn.load();
    if (fn) fn();
}

void leave_display(void*) {
    if (is_open.load() && !suspended.load()) write_text(kLeaveDisplay);
}

void enter_display() {
    write_text(kEnterDisplay);
    repaint();
}

// Ctrl-Z: put the terminal back, stop as the default action would, and take the display up
// again once the shell continues the program.
void on_stop_signal(int) {
    int saved_errno = errno;
    bool was_shown = is_open.load() && !suspended.load();
    if (was_shown) {
        write_text(kLeaveDisplay);
        plat_keyboard_suspend();
        suspended.store(true);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &dfl, &mine);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Continued.
    sigaction(SIGTSTP, &mine, nullptr);
    if (was_shown && is_open.load()) {
        plat_keyboard_resume();
        suspended.store(false);
        enter_display();
    }
    errno = saved_errno;
}

// Continued after a stop that did not come through Ctrl-Z (SIGSTOP): the shell may have drawn
// over the display.
void on_continue_signal(int) {
    int saved_errno = errno;
    if (is_open.load() && !suspended.load()) enter_display();
    errno = saved_errno;
}

void on_resize_signal(int) {
    int saved_errno = errno;
    if (is_open.load() && !suspended.load()) {
        write_text("\x1b[0m\x1b[2J");
        repaint();
    }
    errno = saved_errno;
}

void install(int number, void (*handler)(int), struct sigaction* old) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGWINCH);
    sigaddset(&sa.sa_mask, SIGCONT);
    sa.sa_flags = SA_RESTART;
    sigaction(number, &sa, old);
}

}  // namespace

bool plat_terminal_open(PlatRepaintFn repaint) {
    if (is_open.load()) return true;
    if (isatty(STDOUT_FILENO) != 1) return false;
    repaint_fn.store(repaint);
    suspended.store(false);
    write_text(kEnterDisplay);
    is_open.store(true);
    restore_slot = plat_restore_register(leave_display, nullptr);
    install(SIGTSTP, on_stop_signal, &old_tstp);
    install(SIGCONT, on_continue_signal, &old_cont);
    install(SIGWINCH, on_resize_signal, &old_winch);
    return true;
}

void plat_terminal_close() {
    if (!is_open.load()) return;
    sigaction(SIGTSTP, &old_tstp, nullptr);
    sigaction(SIGCONT, &old_cont, nullptr);
    sigaction(SIGWINCH, &old_winch, nullptr);
    leave_display(nullptr);
    is_open.store(false);
    plat_restore_unregister(restore_slot);
    restore_slot = -1;
    repaint_fn.store(nullptr);
}

bool plat_terminal_active() {
    return is_open.load() && !suspended.load();
}

void plat_terminal_write(const char* bytes, std::size_t count) {
    int blocked = 0;
    while (count > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && ++blocked < kBlockedOutputTries) {
            pollfd pfd{STDOUT_FILENO, POLLOUT, 0};
            poll(&pfd, 1, kBlockedOutputWaitMs);
            continue;
        }
        return;
    }
}

PlatTerminalSize plat_terminal_size() {
    PlatTerminalSize size{kDefaultColumns, kDefaultRows};
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
    }
    return size;
}
