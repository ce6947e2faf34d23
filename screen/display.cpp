// SPDX-License-Identifier: Apache-2.0
// Shows the cell buffer on the terminal: drawn at every key poll, wait and pause (the platform's
// idle work), on scr_refresh, and whole after a resize or `fg` (from a signal handler).
#include <atomic>

#include "platform/idle.h"
#include "platform/terminal.h"
#include "screen/frame.h"
#include "screen/screen.h"

namespace {

ScrTermView shown;
bool is_open = false;
// Set while a drawing runs; a repaint that a signal asks for meanwhile is left to it.
std::atomic<bool> drawing{false};
std::atomic<bool> repaint_wanted{false};

void to_terminal(const char* bytes, std::size_t count, void*) {
    plat_terminal_write(bytes, count);
}

void draw(bool full) {
    static ScrOutput out;
    out.sink = to_terminal;
    PlatTerminalSize size = plat_terminal_size();
    scr_render(shown, scr_frame(), full, size.columns, size.rows, out);
    scr_output_finish(out);
}

// Called from the signal handlers of the terminal.
void repaint_all() {
    if (drawing.exchange(true)) {
        repaint_wanted.store(true);
        return;
    }
    draw(true);
    drawing.store(false);
}

}  // namespace

int scr_terminal_open() {
    if (is_open) return 1;
    shown = ScrTermView{};
    if (!plat_terminal_open(repaint_all)) return 0;
    is_open = true;
    repaint_wanted.store(true);
    scr_refresh();
    plat_set_idle(scr_refresh);
    return 1;
}

void scr_terminal_close() {
    if (!is_open) return;
    plat_set_idle(nullptr);
    plat_terminal_close();
    is_open = false;
}

void scr_refresh() {
    if (!is_open || !plat_terminal_active()) return;
    for (;;) {
        if (drawing.exchange(true)) return;  // a signal handler is drawing
        draw(repaint_wanted.exchange(false));
        drawing.store(false);
        // A repaint asked for while this one ran is done now.
        if (!repaint_wanted.load()) return;
    }
}
