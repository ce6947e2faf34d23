// SPDX-License-Identifier: Apache-2.0
// Reads terminal output back as cells through pyte, an independent VT emulator (Debian's
// python3-pyte), by running tests/screen/pyte_cells.py.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"

#ifndef ZEM_SOURCE_DIR
#error "ZEM_SOURCE_DIR names the source tree"
#endif

struct PyteCell {
    char32_t ch = U' ';
    std::string fg, bg;
    bool bold = false;
};

struct PyteScreen {
    unsigned columns = 0, rows = 0;
    std::vector<PyteCell> cells;
    unsigned cursor_x = 0, cursor_y = 0;
    bool cursor_hidden = false;
    bool ok = false;

    const PyteCell& at(unsigned x, unsigned y) const { return cells[y * columns + x]; }
};

// Python with pyte: Debian's interpreter, whatever else is first on PATH.
constexpr const char* kPytePython = "/usr/bin/python3";

// Plays `bytes` into a pyte screen of `columns` x `rows`; `options` are pyte_cells.py's.
inline PyteScreen pyte_play(const std::string& bytes, unsigned columns, unsigned rows,
                            const std::string& options = "") {
    PyteScreen screen;
    char path[] = "/tmp/zem_pyte_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return screen;
    bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    std::string command =
        std::string(kPytePython) + " " ZEM_SOURCE_DIR "/tests/screen/pyte_cells.py " +
        std::to_string(columns) + " " + std::to_string(rows) + " " + path + " " + options;
    FILE* pipe = written ? popen(command.c_str(), "r") : nullptr;
    std::string out;
    if (pipe) {
        char chunk[4096];
        for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        screen.ok = pclose(pipe) == 0;
    }
    unlink(path);
    if (!screen.ok) return screen;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("cursor ", 0) == 0) {
            int hidden = 0;
            std::sscanf(line.c_str(), "cursor %u %u %d", &screen.cursor_x, &screen.cursor_y,
                        &hidden);
            screen.cursor_hidden = hidden != 0;
            continue;
        }
        std::istringstream cells(line);
        std::string cell;
        unsigned in_row = 0;
        while (cells >> cell) {
            PyteCell c;
            std::size_t a = cell.find(':'), b = cell.find(':', a + 1), d = cell.rfind(':');
            c.ch = static_cast<char32_t>(std::stoul(cell.substr(0, a), nullptr, 16));
            c.fg = cell.substr(a + 1, b - a - 1);
            c.bg = cell.substr(b + 1, d - b - 1);
            c.bold = cell.substr(d + 1) == "1";
            screen.cells.push_back(c);
            ++in_row;
        }
        screen.columns = in_row;
        ++screen.rows;
    }
    screen.ok = screen.columns == columns || !options.empty();
    return screen;
}

// How pyte shows a cell attribute: the CGA colours by their ANSI names, a bright foreground as
// bold. (pyte keeps neither blink nor a bright background.)
inline std::string pyte_colour(unsigned cga) {
    static const char* const names[8] = {"black", "blue",    "green", "cyan",
                                         "red",   "magenta", "brown", "white"};
    return names[cga & 7];
}

// Expects that pyte shows the cell `cell` (character and attribute) at x, y. `bright` compares
// the bold flag too; pyte keeps it after a later SGR 30-37, so it is left out where another
// program (tmux) wrote the sequences.
inline void expect_pyte_cell(const PyteScreen& s, unsigned x, unsigned y, std::uint16_t cell,
                             bool bright = true) {
    const PyteCell& c = s.at(x, y);
    unsigned attribute = cell >> 8;
    EXPECT_EQ(c.ch, plat_cp437_unicode(static_cast<std::uint8_t>(cell))) << x << "," << y;
    EXPECT_EQ(c.fg, pyte_colour(attribute)) << x << "," << y;
    EXPECT_EQ(c.bg, pyte_colour(attribute >> 4)) << x << "," << y;
    if (bright) {
        EXPECT_EQ(c.bold, (attribute & 0x08) != 0) << x << "," << y;
    }
}
