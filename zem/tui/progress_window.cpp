// SPDX-License-Identifier: Apache-2.0
// The progress window of a transfer or a listing: what has moved, the rate and the time left,
// drawn from the library's progress observer after each block. The hooks look for ESC right
// after the observer, and the screen is drawn at that key poll, so the window follows the
// transfer and ESC stops it.
#include <cstdio>
#include <memory>
#include <string>

#include "link/link.h"
#include "platform/clock.h"
#include "screen/window.h"
#include "zem/tui/tui.h"

namespace {

constexpr std::uint16_t kWidth = 56;
// The frame takes two of the seven rows, which leaves put_line the indexes 0 to 4.
constexpr std::uint16_t kHeight = 7;
constexpr std::uint64_t kNsPerSecond = 1000000000ull;
// At most ten redraws a second, however quickly the blocks arrive.
constexpr std::uint64_t kRedrawNs = kNsPerSecond / 10;

// `open` tells whether there is a window to draw in; the pointer does not, as it keeps its object
// after a close until the next open.
struct Progress {
    std::unique_ptr<ScrWindow> window;
    std::string title;
    std::string label;
    std::uint64_t total = 0;
    std::uint64_t start_ns = 0;
    std::uint64_t drawn_ns = 0;
    bool open = false;
};

// There is one for the whole program, since observe is given only the library's counts and must
// find the window, total and start time by itself.
Progress progress;

// Minutes are not split into hours: 75 seconds give "1:15" and 3700 give "61:40".
std::string duration_text(std::uint64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu:%02lu", static_cast<unsigned long>(seconds / 60),
                  static_cast<unsigned long>(seconds % 60));
    return text;
}

// Needs a window that has been opened, as it takes the position from it.
void put_line(std::uint16_t index, const std::string& text) {
    const ScrWindow& w = *progress.window;
    scr_put_field(static_cast<std::uint16_t>(w.col + 2),
                  static_cast<std::uint16_t>(w.row + 1 + index),
                  static_cast<std::uint16_t>(w.width - 4), kTuiBoxAttr, text.c_str());
}

void draw(std::uint64_t bytes, std::uint32_t count, LinkProgressKind kind) {
    std::uint64_t now = plat_monotonic_ns();
    std::uint64_t elapsed = now - progress.start_ns;
    char line[96];
    if (kind == LinkProgressKind::kDirectory) {
        std::snprintf(line, sizeof line, "%lu entries", static_cast<unsigned long>(count));
    } else if (progress.total > 0) {
        // The percentage stops at 100 even if more bytes move than were announced.
        std::snprintf(
            line, sizeof line, "%llu of %llu bytes (%u%%)", static_cast<unsigned long long>(bytes),
            static_cast<unsigned long long>(progress.total),
            static_cast<unsigned>(bytes >= progress.total ? 100 : bytes * 100 / progress.total));
    } else {
        std::snprintf(line, sizeof line, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    put_line(1, line);
    // The average since the window was opened, not the speed of the last block; the test avoids a
    // division by zero.
    std::uint64_t rate = elapsed > 0 ? bytes * kNsPerSecond / elapsed : 0;
    std::string speed = "rate " + std::to_string(rate) + " bytes/s";
    // `total > bytes` keeps the unsigned difference from wrapping. The time is rounded up: 600
    // bytes left at 250 a second give 849 / 250 = 3 seconds.
    if (kind != LinkProgressKind::kDirectory && progress.total > bytes && rate > 0) {
        speed += ", time left " + duration_text((progress.total - bytes + rate - 1) / rate);
    }
    put_line(2, speed);
    progress.drawn_ns = now;
}

void observe(const LinkProgress& p) {
    if (!progress.open) return;
    std::uint64_t now = plat_monotonic_ns();
    // A block that comes too early is skipped, not put off, so the window may close without having
    // shown the final count.
    if (now - progress.drawn_ns < kRedrawNs) return;
    draw(p.bytes, p.count, p.kind);
}

}  // namespace

void tui_progress_open(const std::string& title, const std::string& label, std::uint64_t total) {
    // There is room for one window only, so one still open is closed before its state is
    // overwritten.
    if (progress.open) tui_progress_close();
    progress.window = std::make_unique<ScrWindow>();
    progress.title = " " + title + " ";
    progress.label = label;
    progress.total = total;
    progress.start_ns = plat_monotonic_ns();
    progress.drawn_ns = 0;
    // Centred: on 80 x 25 the window starts at column 12, row 9.
    std::uint16_t col = static_cast<std::uint16_t>((scr_columns() - kWidth) / 2);
    std::uint16_t row = static_cast<std::uint16_t>((scr_rows() - kHeight) / 2);
    scr_window_open(*progress.window, col, row, kHeight, kWidth, progress.title.c_str(),
                    kTuiBoxAttr, kTuiBoxAttr);
    put_line(0, progress.label);
    put_line(4, "Esc stops");
    progress.open = true;
    draw(0, 0, LinkProgressKind::kFile);
    scr_goto(scr_columns(), scr_rows());
    // Set only once the window and its state are complete, because observe draws with them.
    link_set_progress_observer(observe);
    scr_refresh();
}

void tui_progress_close() {
    // The observer goes first, so no later block is drawn into a closed window. This happens even
    // when none is open.
    link_set_progress_observer(nullptr);
    if (!progress.open) return;
    scr_window_close(*progress.window);
    progress.open = false;
}
