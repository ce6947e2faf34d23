// SPDX-License-Identifier: Apache-2.0
#include "zem/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"

namespace {

// Draws one progress line on standard error and redraws it in place. The state sits in a single
// static record: zem_progress_start resets it, zem_progress_start_from and zem_progress_note
// refine it afterwards, and zem_progress_set, also reached through zem_progress_observe, stores
// the count and draws if enough time has passed. Drawing hands the record to zem_progress_text,
// which touches no shared state and fits the text to a given width. Other output to standard error
// must be preceded by zem_progress_clear_line, or it lands on the drawn line.
constexpr std::uint64_t kRedrawNs = 100000000;  // ten times a second at most
constexpr std::uint64_t kNsPerSecond = 1000000000;
constexpr std::size_t kLabelColumns = 20;
constexpr std::size_t kShortestLabel = 8;
constexpr int kBarColumns = 12;
constexpr char kClearLine[] = "\r\x1b[K";

struct Line {
    bool enabled = false;
    bool active = false;
    bool drawn = false;
    std::string label;
    std::string note;
    std::string short_note;
    // Only the pointer is kept, so the caller's text must outlive the line; a string literal does.
    const char* unit = "bytes";
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::uint64_t base = 0;
    std::uint64_t start_ns = 0;
    std::uint64_t drawn_ns = 0;
};

Line line;

bool counts_bytes(const char* unit) {
    return std::strcmp(unit, "bytes") == 0;
}

// 1234 bytes as "1.2 kB", counts of other units plainly.
std::string amount(std::uint64_t value, const char* unit) {
    char text[32];
    if (!counts_bytes(unit) || value < 1000) {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    } else if (value < 1000000) {
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(value) / 1e3);
    } else if (value < 1000000000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(value) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(value) / 1e9);
    }
    return text;
}

std::string unit_suffix(std::uint64_t value, const char* unit) {
    if (counts_bytes(unit)) return value < 1000 ? " B" : "";
    return std::string(" ") + unit;
}

// 192 seconds give "3:12" and 3725 give "1:02:05"; hours appear only from 3600 up.
std::string duration(std::uint64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

// The columns the line may take: one less than the terminal's width, so that the cursor
// never reaches the last column, where some terminals wrap at once.
int drawn_columns() {
    int columns = plat_stderr_columns();
    if (columns <= 0) return kZemProgressColumns;
    return std::max(1, columns - 1);
}

void draw(std::uint64_t now_ns) {
    std::string text =
        zem_progress_text(line.label, line.unit, line.done, line.total, now_ns - line.start_ns,
                          drawn_columns(), line.note, line.base, line.short_note);
    std::fprintf(stderr, "%s%s", kClearLine, text.c_str());
    std::fflush(stderr);
    line.drawn = true;
    line.drawn_ns = now_ns;
}

// A label in `columns`: cut from the left ("...\LAST.NC"), or padded.
std::string fitted_label(const std::string& label, std::size_t columns) {
    // With 10 columns "get PLC:\CYCLE.SYS" becomes "...CLE.SYS". This branch also keeps the
    // subtraction in the padding below from wrapping round.
    if (label.size() > columns) {
        if (columns <= 3) return label.substr(label.size() - columns);
        return "..." + label.substr(label.size() - (columns - 3));
    }
    return label + std::string(columns - label.size(), ' ');
}

// The parts of a line, each with its leading blanks, in the order shown.
struct Parts {
    std::string bar, percent, amount, note, rate, left;
};

}  // namespace

std::string zem_progress_text(const std::string& label, const char* unit, std::uint64_t done,
                              std::uint64_t total, std::uint64_t elapsed_ns, int columns,
                              const std::string& note, std::uint64_t base,
                              const std::string& short_note) {
    // A count past a known total is held at it, which keeps the bar within its 12 columns and the
    // percentage at 100.
    std::uint64_t shown = total != 0 && done > total ? total : done;
    Parts parts;
    if (total != 0) {
        int filled = static_cast<int>(shown * kBarColumns / total);
        parts.bar = " [" + std::string(filled, '#') + std::string(kBarColumns - filled, '.') + "]";
        char percent[8];
        std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(shown * 100 / total));
        parts.percent = percent;
    }
    if (std::strcmp(unit, "lines") == 0 && total != 0) {
        parts.amount = " line " + std::to_string(shown) + " of " + std::to_string(total);
    } else {
        parts.amount = " " + amount(shown, unit) + unit_suffix(shown, unit);
    }
    if (!note.empty()) parts.note = "  " + note;
    double seconds = static_cast<double>(elapsed_ns) / kNsPerSecond;
    std::uint64_t moved = shown > base ? shown - base : 0;
    if (seconds > 0 && moved > 0) {
        double rate = static_cast<double>(moved) / seconds;
        std::uint64_t per_second = static_cast<std::uint64_t>(rate);
        parts.rate = "  " + amount(per_second, unit) + unit_suffix(per_second, unit) + "/s";
        if (total != 0 && shown < total) {
            // Divides by the unrounded rate, since per_second is cut to a whole number and is 0
            // for anything slower than one unit a second.
            double left = static_cast<double>(total - shown) / rate;
            parts.left = "  " + duration(static_cast<std::uint64_t>(left + 0.5)) + " left";
        }
    }

    const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
    auto rest = [&parts] {
        return parts.bar + parts.percent + parts.amount + parts.note + parts.rate + parts.left;
    };
    // The label as wide as it is (up to its columns), padded where the line has room.
    std::size_t label_columns = std::min(label.size(), kLabelColumns);
    auto fits = [&] { return label_columns + rest().size() <= width; };
    auto room_for_label = [&] { return width > rest().size() ? width - rest().size() : 0; };
    // What goes first where the line is too wide.
    for (std::string* part : {&parts.rate, &parts.bar, &parts.left, &parts.percent}) {
        // Tested before each removal, so no more goes than needed: an 18-column label with 48
        // columns of parts is 66 wide, and at width 60 dropping a 10-column rate is enough.
        if (fits()) break;
        part->clear();
    }
    if (!fits()) {
        // The label shrinks to the space left but keeps 8 columns, or its own length if shorter,
        // so that the note gives way before it does.
        label_columns = std::max(room_for_label(), std::min(label_columns, kShortestLabel));
    }
    if (!fits() && !short_note.empty()) parts.note = "  " + short_note;
    if (!fits()) parts.note.clear();
    // Only the amount is left beside the label by now, so the label gives up its minimum too, down
    // to nothing.
    if (!fits()) label_columns = room_for_label();
    if (fits() && label.size() < kLabelColumns) {
        label_columns = std::min(kLabelColumns, room_for_label());  // padded, as wide lines are
    }
    std::string text = fitted_label(label, label_columns) + rest();
    if (text.size() > width) text.resize(width);
    return text;
}

void zem_progress_enable(bool on) {
    line.enabled = on;
}

void zem_progress_start(const std::string& label, const char* unit, std::uint64_t total) {
    // Erases a line still standing from an earlier start and resets drawn, so the first update
    // draws without waiting.
    zem_progress_finish();
    line.active = true;
    line.label = label;
    line.note.clear();
    line.short_note.clear();
    line.base = 0;
    line.unit = unit;
    line.total = total;
    line.done = 0;
    line.start_ns = plat_monotonic_ns();
    line.drawn_ns = 0;
}

void zem_progress_set(std::uint64_t done) {
    if (!line.active) return;
    line.done = done;
    if (!line.enabled) return;
    std::uint64_t now = plat_monotonic_ns();
    // drawn is false after a start or a clear, so the line comes back at the next update instead
    // of after the interval.
    if (line.drawn && now - line.drawn_ns < kRedrawNs) return;
    draw(now);
}

void zem_progress_start_from(std::uint64_t base) {
    line.base = base;
    line.done = base;
}

void zem_progress_note(const std::string& note, const std::string& short_note) {
    line.note = note;
    line.short_note = short_note;
}

void zem_progress_finish() {
    zem_progress_clear_line();
    line.active = false;
}

void zem_progress_clear_line() {
    // While nothing is drawn no escape codes are written, which keeps them out of redirected
    // output when the line is off.
    if (!line.drawn) return;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    line.drawn = false;
}

void zem_progress_observe(const LinkProgress& progress) {
    // The number chosen must be in the unit given to zem_progress_start, as the two are not
    // compared here.
    bool by_bytes =
        progress.kind == LinkProgressKind::kFile || progress.kind == LinkProgressKind::kProgram;
    zem_progress_set(by_bytes ? progress.bytes : progress.count);
}
