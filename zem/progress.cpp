#include "zem/progress.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {

constexpr std::uint64_t kRedrawNs = 100000000;  // ten times a second at most
constexpr std::uint64_t kNsPerSecond = 1000000000;
constexpr std::size_t kLabelColumns = 20;
constexpr int kBarColumns = 12;
constexpr char kClearLine[] = "\r\x1b[K";

struct Line {
    bool enabled = false;
    bool active = false;
    bool drawn = false;
    std::string label;
    const char* unit = "bytes";
    std::uint64_t total = 0;
    std::uint64_t done = 0;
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

void draw(std::uint64_t now_ns) {
    std::string text =
        zem_progress_text(line.label, line.unit, line.done, line.total, now_ns - line.start_ns);
    std::fprintf(stderr, "%s%s", kClearLine, text.c_str());
    std::fflush(stderr);
    line.drawn = true;
    line.drawn_ns = now_ns;
}

}  // namespace

std::string zem_progress_text(const std::string& label, const char* unit, std::uint64_t done,
                              std::uint64_t total, std::uint64_t elapsed_ns) {
    std::string text = label.size() > kLabelColumns
                           ? "..." + label.substr(label.size() - (kLabelColumns - 3))
                           : label + std::string(kLabelColumns - label.size(), ' ');
    std::uint64_t shown = total != 0 && done > total ? total : done;
    if (total != 0) {
        int filled = static_cast<int>(shown * kBarColumns / total);
        text += " [" + std::string(filled, '#') + std::string(kBarColumns - filled, '.') + "] ";
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(shown * 100 / total));
        text += percent;
    }
    text += " " + amount(shown, unit) + unit_suffix(shown, unit);
    double seconds = static_cast<double>(elapsed_ns) / kNsPerSecond;
    if (seconds > 0 && shown > 0) {
        double rate = static_cast<double>(shown) / seconds;
        std::uint64_t per_second = static_cast<std::uint64_t>(rate);
        text += "  " + amount(per_second, unit) + unit_suffix(per_second, unit) + "/s";
        if (total != 0 && shown < total) {
            double left = static_cast<double>(total - shown) / rate;
            text += "  " + duration(static_cast<std::uint64_t>(left + 0.5)) + " left";
        }
    }
    return text;
}

void zem_progress_enable(bool on) {
    line.enabled = on;
}

void zem_progress_start(const std::string& label, const char* unit, std::uint64_t total) {
    zem_progress_finish();
    line.active = true;
    line.label = label;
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
    if (line.drawn && now - line.drawn_ns < kRedrawNs) return;
    draw(now);
}

void zem_progress_finish() {
    zem_progress_clear_line();
    line.active = false;
}

void zem_progress_clear_line() {
    if (!line.drawn) return;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    line.drawn = false;
}

void zem_progress_observe(const LinkProgress& progress) {
    bool by_bytes =
        progress.kind == LinkProgressKind::kFile || progress.kind == LinkProgressKind::kProgram;
    zem_progress_set(by_bytes ? progress.bytes : progress.count);
}
