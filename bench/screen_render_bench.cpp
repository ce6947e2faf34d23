// SPDX-License-Identifier: Apache-2.0
// What drawing the text screen costs, measured side by side in one run: the bytes and the time
// of a full repaint of a busy screen against the diff after a typical change (a typed
// character, a scrolled list, a window opened), and of a refresh when nothing changed.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "screen/frame.h"
#include "screen/window.h"

namespace {

constexpr int kRepeats = 2000;

std::uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

std::size_t counted = 0;
void count_bytes(const char*, std::size_t n, void*) {
    counted += n;
}

// A screen of many colours and box pieces, so that a full repaint is as dear as it gets.
void busy_screen() {
    scr_clear(0x17);
    for (std::uint16_t r = 0; r < kScrRows; ++r) {
        for (std::uint16_t c = 0; c < kScrColumns; ++c) {
            scr_put_char(c, r, static_cast<std::uint16_t>((r * 7 + c) & 0x7F),
                         static_cast<std::uint8_t>(0xB0 + (c % 48)));
        }
    }
}

struct Cost {
    double bytes;
    double ns;
};

// Renders `target` from `from` kRepeats times; bytes and time of one rendering.
Cost measure(const ScrTermView& from, bool full) {
    static ScrOutput out;
    out.sink = count_bytes;
    counted = 0;
    std::uint64_t start = now_ns();
    for (int i = 0; i < kRepeats; ++i) {
        ScrTermView shown = from;
        scr_render(shown, scr_frame(), full, 80, 25, out);
        scr_output_finish(out);
    }
    std::uint64_t took = now_ns() - start;
    return {static_cast<double>(counted) / kRepeats, static_cast<double>(took) / kRepeats};
}

ScrTermView view_of_current() {
    static ScrOutput out;
    out.sink = count_bytes;
    ScrTermView shown;
    scr_render(shown, scr_frame(), true, 80, 25, out);
    scr_output_finish(out);
    return shown;
}

void report(const char* what, Cost cost, Cost full) {
    std::printf("%-34s %8.0f bytes %9.0f ns   full repaint / this: %6.1f x bytes, %6.1f x time\n",
                what, cost.bytes, cost.ns, full.bytes / cost.bytes, full.ns / cost.ns);
}

}  // namespace

int main() {
    busy_screen();
    ScrTermView before = view_of_current();
    Cost full = measure(before, true);
    std::printf("%-34s %8.0f bytes %9.0f ns\n", "full repaint", full.bytes, full.ns);

    scr_put_char(10, 5, 0x70, 'A');
    scr_goto(11, 5);
    report("one typed character", measure(before, false), full);

    busy_screen();
    scr_scroll_up(6, 13, 73, 20, 0x17);
    scr_put_field(6, 20, 68, 0x17, "F5           256+0x3F   Softkey 4");
    report("a list of 8 rows scrolled", measure(before, false), full);

    busy_screen();
    auto window = std::make_unique<ScrWindow>();
    scr_window_open(*window, 10, 5, 10, 40, "MENU", 0x1F, 0x17);
    report("a 40x10 window opened", measure(before, false), full);

    busy_screen();
    ScrTermView same = view_of_current();
    Cost nothing = measure(same, false);
    std::printf("%-34s %8.0f bytes %9.0f ns   full repaint / this: %6.1f x time\n",
                "nothing changed", nothing.bytes, nothing.ns, full.ns / nothing.ns);
    return 0;
}
