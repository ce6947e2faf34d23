// SPDX-License-Identifier: Apache-2.0
// F3: a text file in a scrolling window over the whole screen, read from the PC's folder, or
// fetched from the control as text into memory (by way of a private scratch file that is
// removed at once).
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "link/errors.h"
#include "remote/file_transfer.h"
#include "screen/window.h"
#include "zem/local_place.h"
#include "zem/run.h"
#include "zem/tui/tui.h"

namespace fs = std::filesystem;

namespace {

// What the viewer reads at most; the rest of a larger file is not shown.
constexpr std::uintmax_t kMostBytes = 8u << 20;
// This is both the distance between tab stops in lines_of and the number of columns one Left or
// Right key moves in show.
constexpr std::size_t kTabWidth = 8;
constexpr std::uint16_t kTextAttr = 0x17;
constexpr char kScratchName[] = "view.txt";

// Binary mode leaves the bytes as stored, and lines_of deals with carriage returns and zero bytes
// later. An empty file is a success with empty text; problem is set only when the file cannot be
// opened.
bool read_whole(const fs::path& path, std::string& text, std::string& problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "cannot read " + tui_screen_text(path.string());
        return false;
    }
    // The buffer is sized to the limit first, so read() can fill it directly. Reaching the end of
    // a shorter file is the normal case: gcount() then says how much arrived, and a file of 100
    // bytes leaves a text of 100.
    text.resize(kMostBytes);
    in.read(text.data(), static_cast<std::streamsize>(kMostBytes));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

// The control's file as text, through a scratch directory of this run only.
bool fetch_text(const std::string& remote, std::string& text, std::string& problem) {
    // mkdtemp writes the unique name over the six X's in place, so the pattern must be a writable
    // string, and scratch may be taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "zem-tui-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        problem = "cannot make a scratch directory in " + fs::temp_directory_path().string();
        return false;
    }
    // A name of the scratch's own: the control's name never makes a path here.
    const fs::path scratch = pattern;
    const fs::path file = scratch / kScratchName;
    tui_progress_open("View", "fetching " + remote, 0);
    std::uint16_t result = zem_fetch_file(remote, file.string(), false, kCmdTransferText);
    tui_progress_close();
    // The file is read only after a successful transfer. A failed read leaves the problem from
    // read_whole, a failed transfer gets its own on the next line, so a false return has a message
    // either way.
    bool read = result == kLinkOk && read_whole(file, text, problem);
    if (result != kLinkOk) problem = remote + ": " + zem_result_text(result);
    std::error_code ignored;
    // This runs after success and failure alike, once the text is in memory. With the error code
    // overload a failed removal does not throw and does not change the result.
    fs::remove_all(scratch, ignored);
    return read;
}

// A final newline ends the last line and does not start another: "a\nb" and "a\nb\n" both give two
// lines. Empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c == '\t') {
            // Fills up to the next tab stop: after 3 characters a tab adds 5 spaces, after 8 it
            // adds 8.
            line.append(kTabWidth - line.size() % kTabWidth, ' ');
        } else if (c != '\r') {
            // A zero byte would end the text of the row.
            line.push_back(c == '\0' ? ' ' : c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Each key press redraws the whole window with the screen size read anew, so a changed size counts
// from the next key on.
void show(const std::string& title, const std::vector<std::string>& lines) {
    std::size_t top = 0;
    std::size_t left = 0;
    for (;;) {
        const std::uint16_t columns = scr_columns();
        const std::uint16_t rows = scr_rows();
        // The title and the key help take one row each: 24 rows show 22 lines.
        const std::size_t shown = rows > 2 ? rows - 2u : 1u;
        const std::size_t last_top = lines.size() > shown ? lines.size() - shown : 0;
        // A window that has grown can leave top too far down. With 100 lines, going from 22 shown
        // to 42 lowers last_top from 78 to 58.
        top = std::min(top, last_top);
        std::string head = " " + title + "   lines " + std::to_string(lines.empty() ? 0 : top + 1) +
                           "-" + std::to_string(std::min(lines.size(), top + shown)) + " of " +
                           std::to_string(lines.size());
        scr_put_field(0, 0, columns, kTuiLineAttr, head.c_str());
        for (std::size_t r = 0; r < shown; ++r) {
            const std::size_t i = top + r;
            const char* text = "";
            // The check on left keeps the pointer inside the line; rows past the end of the text
            // or of a short line are drawn empty.
            if (i < lines.size() && left < lines[i].size()) text = lines[i].c_str() + left;
            scr_put_field(0, static_cast<std::uint16_t>(1 + r), columns, kTextAttr, text);
        }
        scr_put_field(0, static_cast<std::uint16_t>(rows - 1), columns, kTuiLineAttr,
                      " Up Down PgUp PgDn Home End Left Right move   Esc, F3 or F10 closes");
        scr_goto(columns, rows);
        int key = tui_box_key();
        // A page keeps one line of the previous view: with 22 shown it moves 21.
        const std::size_t page = shown > 1 ? shown - 1 : 1;
        switch (key) {
            case kTuiKeyStop:
            case kTuiKeyEscape:
            case kTuiKeyF3:
            case kTuiKeyF10:
                return;
            case kTuiKeyUp:
                // top is unsigned, so it is tested before the subtraction, which would wrap below
                // zero; PgUp and Left do the same.
                top = top > 0 ? top - 1 : 0;
                break;
            case kTuiKeyDown:
                top = std::min(top + 1, last_top);
                break;
            case kTuiKeyPgUp:
                top = top > page ? top - page : 0;
                break;
            case kTuiKeyPgDn:
            case kTuiKeySpace:
                top = std::min(top + page, last_top);
                break;
            case kTuiKeyHome:
                top = 0;
                left = 0;
                break;
            case kTuiKeyEnd:
                top = last_top;
                break;
            case kTuiKeyLeft:
                left = left >= kTabWidth ? left - kTabWidth : 0;
                break;
            case kTuiKeyRight:
                left += kTabWidth;
                break;
            default:
                break;
        }
    }
}

}  // namespace

// Does nothing on a directory or when the cursor is past the entries, as in an empty pane. The
// text is loaded completely before the window opens.
void tui_view(TuiState& state) {
    TuiPane& pane = state.panes[state.active];
    if (pane.cursor >= pane.entries.size() || pane.entries[pane.cursor].directory) return;
    const std::string name = pane.entries[pane.cursor].name;
    std::string text;
    std::string problem;
    bool read = pane.side == TuiSide::kPc
                    ? read_whole(fs::path(pane.path) / name, text, problem)
                    : fetch_text(tui_control_join(pane.path, name), text, problem);
    if (!read) {
        tui_message("View", problem, true);
        return;
    }
    show(pane.side == TuiSide::kPc ? tui_screen_text((fs::path(pane.path) / name).string())
                                   : tui_control_join(pane.path, name),
         lines_of(text));
}
