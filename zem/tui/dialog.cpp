// SPDX-License-Identifier: Apache-2.0
// The keyboard of the screen and its boxes: messages, questions, input fields and choices,
// each a framed window over the panes that puts back what it covered when it closes.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "screen/window.h"
#include "zem/tui/tui.h"

namespace {

// How long one sleep for a key lasts before the size of the terminal is looked at again
// (3 ticks, about a sixth of a second).
constexpr std::uint16_t kKeyWaitTicks = 3;
constexpr std::size_t kBoxMinWidth = 34;
constexpr std::size_t kBoxMargin = 2;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Lines longer than `width` are broken at a space where there is one.
std::vector<std::string> wrap(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> out;
    for (std::string line : lines) {
        while (line.size() > width) {
            std::size_t cut = line.rfind(' ', width);
            if (cut == std::string::npos || cut == 0) cut = width;
            out.push_back(line.substr(0, cut));
            line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
        }
        out.push_back(line);
    }
    return out;
}

// A box in the middle of the screen, `inner` columns wide and `lines` rows high inside.
struct Box {
    std::unique_ptr<ScrWindow> window = std::make_unique<ScrWindow>();
    std::uint16_t left = 0;  // the first column inside
    std::uint16_t top = 0;   // the first row inside
    std::uint16_t inner = 0;

    Box(const std::string& title, std::size_t inner_width, std::size_t lines,
        std::uint16_t attribute)
        : title_text(" " + title + " ") {
        std::size_t most = scr_columns() - 2 * kBoxMargin - 2;
        inner = static_cast<std::uint16_t>(std::min(std::max(inner_width, kBoxMinWidth), most));
        std::uint16_t width = static_cast<std::uint16_t>(inner + 2);
        std::uint16_t height =
            static_cast<std::uint16_t>(std::min<std::size_t>(lines + 2, scr_rows()));
        std::uint16_t col = static_cast<std::uint16_t>((scr_columns() - width) / 2);
        std::uint16_t row = static_cast<std::uint16_t>((scr_rows() - height) / 2);
        scr_window_open(*window, col, row, height, width, title_text.c_str(), attribute, attribute);
        left = static_cast<std::uint16_t>(col + 1);
        top = static_cast<std::uint16_t>(row + 1);
    }
    ~Box() { scr_window_close(*window); }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    void line(std::size_t index, const std::string& text, std::uint16_t attribute) const {
        scr_put_field(static_cast<std::uint16_t>(left + 1), static_cast<std::uint16_t>(top + index),
                      static_cast<std::uint16_t>(inner - 2), attribute, text.c_str());
    }

    std::string title_text;
};

std::size_t widest(const std::vector<std::string>& lines) {
    std::size_t most = 0;
    for (const std::string& l : lines) most = std::max(most, l.size());
    return most;
}

// The text lines of a box and the room they have. A box never has more lines than fit on the
// screen, with `extra` lines of its own besides, nor more cells than a window saves; the
// lines left out are counted in the last one.
std::vector<std::string> box_lines(const std::string& text, std::size_t extra) {
    const std::size_t room = scr_columns() - 2 * kBoxMargin - 4;
    std::vector<std::string> lines = wrap(split_lines(text), room);
    const std::size_t by_rows = scr_rows() - 2 * kBoxMargin - 2 - extra;
    const std::size_t by_cells = kScrCells / (room + 4) - 2 - extra;
    const std::size_t most = std::max<std::size_t>(std::min(by_rows, by_cells), 2);
    if (lines.size() > most) {
        const std::size_t left_out = lines.size() - (most - 1);
        lines.resize(most - 1);
        lines.push_back("... and " + std::to_string(left_out) + " more");
    }
    return lines;
}

void hide_cursor() {
    scr_goto(scr_columns(), scr_rows());
}

}  // namespace

namespace {

// The screen takes the keys itself for as long as the object lives.
struct TakingKeys {
    TakingKeys() { tui_keyboard_taking(true); }
    ~TakingKeys() { tui_keyboard_taking(false); }
};

}  // namespace

int tui_next_key(unsigned columns, unsigned rows) {
    TakingKeys taking;
    for (;;) {
        if (plat_stop_requested()) return kTuiKeyStop;
        PlatTerminalSize size = plat_terminal_size();
        if (size.columns != columns || size.rows != rows) return kTuiKeyResized;
        int key = plat_read_key();
        if (key > 0) return key;
        if (plat_keyboard().at_end()) return kTuiKeyStop;
        PlatWakeSources wake;
        wake.keyboard = &plat_keyboard();
        plat_wait(wake, plat_ticks(), kKeyWaitTicks);
    }
}

int tui_box_key() {
    for (;;) {
        PlatTerminalSize size = plat_terminal_size();
        int key = tui_next_key(size.columns, size.rows);
        if (key != kTuiKeyResized) return key;
    }
}

void tui_message(const std::string& title, const std::string& text, bool failure) {
    std::vector<std::string> lines = box_lines(text, 2);
    std::uint16_t attribute = failure ? kTuiErrorAttr : kTuiBoxAttr;
    Box box(title, widest(lines) + 4, lines.size() + 2, attribute);
    for (std::size_t i = 0; i < lines.size(); ++i) box.line(i, lines[i], attribute);
    box.line(lines.size() + 1, "Press a key", attribute);
    hide_cursor();
    tui_box_key();
}

bool tui_confirm(const std::string& title, const std::string& question) {
    std::vector<std::string> lines = box_lines(question, 2);
    Box box(title, widest(lines) + 4, lines.size() + 2, kTuiBoxAttr);
    for (std::size_t i = 0; i < lines.size(); ++i) box.line(i, lines[i], kTuiBoxAttr);
    box.line(lines.size() + 1, "y: yes   n or Esc: no", kTuiBoxAttr);
    hide_cursor();
    for (;;) {
        int key = tui_box_key();
        if (key == 'y' || key == 'Y') return true;
        if (key == 'n' || key == 'N' || key == kTuiKeyEscape || key == kTuiKeyStop) return false;
    }
}

char tui_choose(const std::string& title, const std::string& question, const char* keys,
                char preset) {
    std::vector<std::string> lines = box_lines(question, 0);
    Box box(title, widest(lines) + 4, lines.size(), kTuiBoxAttr);
    for (std::size_t i = 0; i < lines.size(); ++i) box.line(i, lines[i], kTuiBoxAttr);
    hide_cursor();
    for (;;) {
        int key = tui_box_key();
        if (key == kTuiKeyEscape || key == kTuiKeyStop) return 0;
        if (key == kTuiKeyEnter) return preset;
        if (key > 0 && key < 128) {
            char upper = static_cast<char>(std::toupper(key));
            if (std::strchr(keys, upper) != nullptr) return upper;
        }
    }
}

bool tui_prompt(const std::string& title, const std::string& label, std::string& value,
                std::size_t max, bool masked) {
    std::vector<std::string> lines = box_lines(label, 3);
    Box box(title, std::max(widest(lines), std::min<std::size_t>(max, 60)) + 4, lines.size() + 3,
            kTuiBoxAttr);
    for (std::size_t i = 0; i < lines.size(); ++i) box.line(i, lines[i], kTuiBoxAttr);
    box.line(lines.size() + 2, "Enter: take it   Esc: cancel", kTuiBoxAttr);
    const std::uint16_t field_row = static_cast<std::uint16_t>(box.top + lines.size());
    const std::uint16_t field_col = static_cast<std::uint16_t>(box.left + 1);
    const std::size_t field_width = box.inner - 2u;
    // Room for all of it at once, so that an access code typed is never copied to a larger
    // buffer and left behind in the old one.
    std::string text;
    text.reserve(max + 1);
    text = value;
    for (;;) {
        // The end of a long text is shown, where the typing goes on.
        std::string shown = masked ? std::string(text.size(), '*') : text;
        std::size_t from = shown.size() + 1 > field_width ? shown.size() + 1 - field_width : 0;
        scr_put_field(field_col, field_row, static_cast<std::uint16_t>(field_width), kTuiFieldAttr,
                      shown.c_str() + from);
        scr_goto(static_cast<std::uint16_t>(field_col + shown.size() - from), field_row);
        int key = tui_box_key();
        if (key == kTuiKeyEscape || key == kTuiKeyStop) {
            // An access code typed is not left in memory longer than needed.
            std::fill(text.begin(), text.end(), '\0');
            hide_cursor();
            return false;
        }
        if (key == kTuiKeyEnter) {
            value = text;
            std::fill(text.begin(), text.end(), '\0');
            hide_cursor();
            return true;
        }
        if (key == kTuiKeyBackspace || key == 127) {
            if (!text.empty()) text.pop_back();
        } else if (key >= ' ' && key < 256 && key != 127) {
            if (text.size() < max) {
                text.push_back(static_cast<char>(key));
            } else {
                scr_beep();
            }
        }
    }
}
