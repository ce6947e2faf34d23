// SPDX-License-Identifier: Apache-2.0
// The two panes: the PC's folder and the control's current directory read into entries
// (directories first), laid out on the screen's size, and drawn with the title line above
// and the line of function keys below.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "display/display.h"
#include "link/errors.h"
#include "platform/cp437.h"
#include "platform/dos_time.h"
#include "screen/window.h"
#include "zem/control_place.h"
#include "zem/run.h"
#include "zem/tui/tui.h"

namespace fs = std::filesystem;

namespace {

// The three widths are those of the columns in entry_line, which works out from them what is left
// for the name. kTimeWidth is also the index at which the time text is cut, leaving hours and
// minutes.
constexpr std::size_t kSizeWidth = 8;
constexpr std::size_t kDateWidth = 11;
constexpr std::size_t kTimeWidth = 5;
// A pane this wide inside shows the time of day in its list as well.
constexpr std::size_t kWideInterior = 50;
// These two separators belong to the control's paths only; the PC's paths go through fs::path.
constexpr char kDriveSeparator = ':';
constexpr char kDirSeparator = '\\';

// Sorts ".." first, then directories, then the rest, each group by name. Names compare byte by
// byte, so "Z.NC" comes before "a.nc". Two entries equal in all three respects give false both
// ways, which std::sort requires.
bool entry_before(const TuiEntry& a, const TuiEntry& b) {
    if (a.up != b.up) return a.up;
    if (a.directory != b.directory) return a.directory;
    return a.name < b.name;
}

}  // namespace

// Decodes one UTF-8 sequence at a time and puts out one byte for each character, so the result's
// size is also its width in screen cells; entry_line and draw_pane count on that when they cut
// text.
std::string tui_screen_text(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the length of the sequence. A continuation byte or
        // another impossible lead gives 0 and becomes a single '?'.
        std::size_t n = b < 0x80           ? 1
                        : (b >> 5) == 0x6  ? 2
                        : (b >> 4) == 0xE  ? 3
                        : (b >> 3) == 0x1E ? 4
                                           : 0;
        if (n == 0 || i + n > utf8.size()) {
            out.push_back('?');
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For C3 A9 this gives 3, and the loop makes it (3 << 6) | 0x29 = 0xE9, which is
        // 0x82 in code page 437.
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        bool valid = true;
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        int code = !valid ? -1 : c < 0x80 ? static_cast<int>(c) : plat_cp437_from_unicode(c);
        out.push_back(code > 0 ? static_cast<char>(code) : '?');
        // After a broken sequence only the lead byte is skipped, so a good character right behind
        // it is still decoded.
        i += valid ? n : 1;
    }
    return out;
}

std::string tui_pc_text(const std::string& screen) {
    // No character of code page 437 needs more than three bytes in UTF-8, so four for each and one
    // for the terminator are enough; the string is then cut to the length that txt_to_utf8
    // returns.
    std::string out(screen.size() * 4 + 1, '\0');
    out.resize(txt_to_utf8(screen.c_str(), out.data(), out.size()));
    return out;
}

namespace {

// The file clock's epoch is left to the implementation and need not be 1970, so the time goes
// through the system clock before its seconds are counted.
std::int64_t seconds_of(fs::file_time_type t) {
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// The ".." entry that leads one directory up.
TuiEntry up_entry() {
    TuiEntry up;
    up.name = "..";
    up.shown = "..";
    up.directory = true;
    up.up = true;
    return up;
}

// Appends to `out` as it goes, so what was read before a failure is still there for the caller
// when this returns false.
bool read_pc_folder(TuiPane& pane, std::vector<TuiEntry>& out, std::string& problem) {
    std::error_code error;
    fs::path folder(pane.path);
    // The root folder counts as having a parent path, namely itself, so it needs the second test
    // to be left without a "..".
    if (folder.has_parent_path() && folder != folder.root_path()) {
        out.push_back(up_entry());
    }
    // Both the constructor and increment report through `error` instead of throwing. The loop ends
    // on either, and the test after it tells a failure from the normal end.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        TuiEntry e;
        e.name = it->path().filename().string();
        e.shown = tui_screen_text(e.name);
        // A separate code for the single entry: were `error` used here, one file that cannot be
        // examined would end the whole listing.
        std::error_code ignored;
        e.directory = it->is_directory(ignored);
        if (!e.directory) e.size = it->file_size(ignored);
        e.time = seconds_of(it->last_write_time(ignored));
        // Asks the system whether this user may write, rather than looking at mode bits, so a file
        // owned by somebody else or on a read-only file system also shows R.
        e.write_protected = access(it->path().c_str(), W_OK) != 0;
        if (e.write_protected) e.attributes = "R";
        out.push_back(e);
    }
    if (!error) return true;
    problem = "cannot read " + pane.path + ": " + error.message();
    return false;
}

// The bit the control's attribute names call "R": its write protection.
std::uint32_t protection_bit(const ZemAttributeNames& names) {
    // Bit n belongs to names[n], so an "R" at index 2 gives the mask 4. Where no name is "R", the
    // lowest bit is taken.
    for (std::size_t bit = 0; bit < names.size(); ++bit) {
        if (names[bit] == "R") return 1u << bit;
    }
    return 1u;
}

// Asks where the control stands before it lists. If that fails, nothing has been added to `out`
// and the pane's path is unchanged; if the listing fails, the entries received so far are still
// converted.
bool read_control_directory(TuiPane& pane, std::vector<TuiEntry>& out, std::string& problem) {
    ZemControlPlace place;
    std::uint16_t result = place.remember();
    if (result != kLinkOk) {
        problem = zem_result_text(result);
        return false;
    }
    // The path is taken from the control at each read, so whatever the caller had put in pane.path
    // for this side is replaced.
    pane.path = place.start();
    if (!tui_control_is_root(pane.path)) {
        out.push_back(up_entry());
    }
    // The total is 0 because the length of a listing is not known beforehand.
    tui_progress_open("Reading", "the control's directory " + pane.path, 0);
    std::vector<ZemEntry> entries;
    result = zem_read_current_directory(entries);
    // Closed before the result is looked at, so the window goes away after a failed listing too.
    tui_progress_close();
    const std::uint32_t protection = protection_bit(place.attribute_names());
    for (const ZemEntry& z : entries) {
        TuiEntry e;
        e.name = z.name;
        e.shown = z.name;
        e.size = z.size;
        e.directory = z.directory();
        // A zero date means there is none; it stays 0 here, which entry_line and detail_line take
        // as a time not known and leave blank.
        e.time = z.date != 0 ? plat_time_from_dos(z.date, z.time) : 0;
        e.write_protected = (z.attributes & protection) != 0;
        e.attributes = zem_attribute_text(z.attributes, place.attribute_names());
        out.push_back(e);
    }
    if (result == kLinkOk) return true;
    problem = "the listing of " + pane.path + ": " + zem_result_text(result);
    return false;
}

std::string size_text(const TuiEntry& e) {
    if (e.up) return "<UP>";
    if (e.directory) return "<DIR>";
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(e.size));
    // A number of more than eight digits would push the columns after it to the right, so it is
    // shown in units of 1024 bytes: 123456789 becomes "120563K", while 99999999 still fits as it
    // is.
    if (std::string(text).size() > kSizeWidth) {
        std::snprintf(text, sizeof text, "%lluK", static_cast<unsigned long long>(e.size >> 10));
    }
    return text;
}

// The entry's line of `width` characters: name, size, date, the time on a wide pane, R.
std::string entry_line(const TuiEntry& e, std::size_t width) {
    char date[kTxtDateSize] = "";
    char time[kTxtTimeSize] = "";
    if (e.time != 0 && !e.up) txt_time_stamp(static_cast<std::int32_t>(e.time), date, time);
    time[kTimeWidth] = '\0';  // hours and minutes
    const bool wide = width >= kWideInterior;
    // Everything but the name, in the order of the format below, with the blanks between the
    // columns; the last 2 are a blank and the R. It must change together with that format.
    std::size_t fixed = 1 + kSizeWidth + 1 + kDateWidth + (wide ? 1 + kTimeWidth : 0) + 2;
    // On 80 columns a pane is 38 wide inside: 23 are fixed and 15 remain for the name. At 50 the
    // time column joins, 29 are fixed and 21 remain. A pane too narrow for the columns still gets
    // one character of the name.
    std::size_t name_width = width > fixed ? width - fixed : 1;
    std::string name = e.shown;
    // A name that does not fit ends with '}' where it is cut, as commanders show it.
    if (name.size() > name_width) name = name.substr(0, name_width - 1) + "}";
    char line[512];
    std::snprintf(line, sizeof line, "%-*s %*s %-*s%s%s %c", static_cast<int>(name_width),
                  name.c_str(), static_cast<int>(kSizeWidth), size_text(e).c_str(),
                  static_cast<int>(kDateWidth), e.up ? "" : date, wide ? " " : "",
                  wide ? (e.up ? "     " : time) : "", e.write_protected ? 'R' : ' ');
    return line;
}

// The full details of the entry under the cursor, for the pane's bottom line.
std::string detail_line(const TuiEntry& e) {
    if (e.up) return "..";
    char date[kTxtDateSize] = "";
    char time[kTxtTimeSize] = "";
    if (e.time != 0) txt_time_stamp(static_cast<std::int32_t>(e.time), date, time);
    std::string text =
        e.shown + "  " + (e.directory ? std::string("<DIR>") : std::to_string(e.size));
    if (e.time != 0) text += std::string("  ") + date + " " + time;
    if (!e.attributes.empty()) text += "  " + e.attributes;
    return text;
}

// The cursor goes before a mark and a mark before the directory colour. A marked entry under the
// cursor has a colour of its own, so that the mark stays visible there.
std::uint16_t entry_attr(const TuiEntry& e, bool under_cursor) {
    if (under_cursor) return e.marked ? kTuiCursorMarked : kTuiCursorAttr;
    if (e.marked) return kTuiMarkedAttr;
    return e.directory ? kTuiDirAttr : kTuiPaneAttr;
}

// Paints from back to front: the frame, a blank interior, then title, list, rule, details and
// count over them. The title and the count lie on the frame's edges, so they must come after
// scr_box.
void draw_pane(const TuiPane& pane, bool active) {
    scr_box(pane.col, pane.row, pane.height, pane.width, kTuiPaneAttr, active ? 1 : 0);
    const std::uint16_t inner = static_cast<std::uint16_t>(pane.width - 2);
    const std::uint16_t left = static_cast<std::uint16_t>(pane.col + 1);
    // Blanks each row inside the frame, since a list shorter than the one drawn before would
    // otherwise leave old lines below its end.
    for (std::uint16_t r = 1; r + 1 < pane.height; ++r) {
        scr_put_field(left, static_cast<std::uint16_t>(pane.row + r), inner, kTuiPaneAttr, "");
    }
    // The title: which side, and the end of the path where it is long.
    std::string title = pane.side == TuiSide::kPc ? " PC " + tui_screen_text(pane.path) + " "
                                                  : " Control " + pane.path + " ";
    // The four characters of " ..." and the last inner - 4 of the title fill the edge exactly:
    // with 38 inside, the last 34 are kept, which hold the deepest directories of the path.
    if (title.size() > inner) title = " ..." + title.substr(title.size() - (inner - 4));
    scr_put_text(left, pane.row, active ? kTuiCursorAttr : kTuiPaneAttr, title.c_str());
    const std::size_t rows = tui_list_rows(pane);
    for (std::size_t i = 0; i < rows && pane.top + i < pane.entries.size(); ++i) {
        const std::size_t index = pane.top + i;
        const TuiEntry& e = pane.entries[index];
        // Only the active pane shows its cursor bar; the other one keeps its position and still
        // shows that entry in its line of details.
        scr_put_field(left, static_cast<std::uint16_t>(pane.row + 1 + i), inner,
                      entry_attr(e, active && index == pane.cursor), entry_line(e, inner).c_str());
    }
    // The line of details above the bottom edge, and the count of marked files in the edge.
    const std::uint16_t detail_row = static_cast<std::uint16_t>(pane.row + pane.height - 2);
    for (std::uint16_t c = 0; c < inner; ++c) {
        scr_put_char(static_cast<std::uint16_t>(left + c),
                     static_cast<std::uint16_t>(detail_row - 1), kTuiPaneAttr,
                     active ? kScrDoubleFrame.horizontal : kScrSingleFrame.horizontal);
    }
    if (pane.cursor < pane.entries.size()) {
        scr_put_field(left, detail_row, inner, kTuiPaneAttr,
                      detail_line(pane.entries[pane.cursor]).c_str());
    } else {
        scr_put_field(left, detail_row, inner, kTuiPaneAttr, "(empty)");
    }
    std::size_t marked = 0;
    std::uint64_t marked_bytes = 0;
    // Counts over all entries, not just the rows in view. A marked PC directory adds no bytes,
    // because read_pc_folder leaves its size at 0.
    for (const TuiEntry& e : pane.entries) {
        if (e.marked) {
            ++marked;
            marked_bytes += e.size;
        }
    }
    if (marked > 0) {
        std::string text =
            " " + std::to_string(marked) + " marked, " + std::to_string(marked_bytes) + " bytes ";
        scr_put_text(static_cast<std::uint16_t>(left + 1),
                     static_cast<std::uint16_t>(pane.row + pane.height - 1), kTuiMarkedAttr,
                     text.c_str());
    }
}

// The title line: the device, its rate and where the control stands.
void draw_title(const TuiState& state) {
    std::string text = " zem tui   " + state.device + "   " + std::to_string(state.baud) +
                       " baud   control drive " + zem_drive_of(state.panes[1].path) + ":";
    scr_put_field(0, 0, scr_columns(), kTuiLineAttr, text.c_str());
}

struct KeyLabel {
    int key;
    const char* label;
};

// The order here is the order on the screen from the left, so the last labels are the first to go
// when the line is too narrow.
constexpr KeyLabel kKeyLine[] = {
    {kTuiKeyF3, "View"},     {kTuiKeyF5, "Copy"},     {kTuiKeyF6, "RenMov"},
    {kTuiKeyF7, "Mkdir"},    {kTuiKeyF8, "Delete"},   {kTuiKeyF9, "Protect"},
    {kTuiKeyF10, "Quit"},    {kTuiKeyInsert, "Mark"}, {kTuiKeyCtrlR, "Reread"},
    {kTuiKeyAltF1, "Drive"},
};

// The line of function keys: each key's name from the display texts, then what it does.
void draw_key_line() {
    const std::uint16_t row = static_cast<std::uint16_t>(scr_rows() - 1);
    scr_put_field(0, row, scr_columns(), kTuiLineAttr, "");
    std::uint16_t col = 0;
    for (const KeyLabel& k : kKeyLine) {
        char name[kTxtKeyNameSize];
        txt_pc_key_name(name, k.key);
        std::string label = " " + std::string(k.label) + " ";
        std::size_t need = std::string(name).size() + label.size();
        // Name and label are measured together, so a key never appears without its meaning. The
        // first pair that does not fit ends the line, even if a shorter one follows.
        if (col + need > scr_columns()) break;
        scr_put_text(col, row, kTuiKeyAttr, name);
        col = static_cast<std::uint16_t>(col + std::string(name).size());
        scr_put_text(col, row, kTuiLineAttr, label.c_str());
        col = static_cast<std::uint16_t>(col + label.size());
    }
}

// Restores what drawing relies on: the cursor is on an entry, or 0 in an empty pane, and lies
// within the rows shown from `top`. It has to run after each change of the entries, the cursor or
// the pane's height.
void keep_cursor_in_view(TuiPane& pane) {
    // The panes are first read before they are laid out, when the height is still 0. Counting at
    // least one row keeps `top` from landing behind the cursor then.
    const std::size_t rows = std::max<std::size_t>(tui_list_rows(pane), 1);
    if (pane.entries.empty()) {
        pane.cursor = pane.top = 0;
        return;
    }
    pane.cursor = std::min(pane.cursor, pane.entries.size() - 1);
    if (pane.cursor < pane.top) pane.top = pane.cursor;
    // Scrolls just far enough to make the cursor's entry the last one shown: with 19 rows and the
    // cursor on 25, `top` becomes 7 and entries 7 to 25 are seen.
    if (pane.cursor >= pane.top + rows) pane.top = pane.cursor + 1 - rows;
}

}  // namespace

std::size_t tui_list_rows(const TuiPane& pane) {
    // The frame's two edges, the rule and the line of details.
    return pane.height > 4 ? pane.height - 4u : 0u;
}

// Reads into a new list and carries marks and cursor over from the old one by name alone; the path
// is not compared. The new list replaces the old one even when the reading failed.
bool tui_read_pane(TuiPane& pane, std::string& problem) {
    std::vector<TuiEntry> entries;
    bool read = pane.side == TuiSide::kPc ? read_pc_folder(pane, entries, problem)
                                          : read_control_directory(pane, entries, problem);
    // The sort comes before the search for the cursor's name, because the cursor is an index into
    // the sorted list.
    std::sort(entries.begin(), entries.end(), entry_before);
    std::map<std::string, bool> marked;
    for (const TuiEntry& e : pane.entries) marked[e.name] = e.marked;
    // Copied out while the old entries still exist. If the name is no longer there, the cursor
    // stays on the first entry.
    std::string at = pane.cursor < pane.entries.size() ? pane.entries[pane.cursor].name : "";
    pane.cursor = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto it = marked.find(entries[i].name);
        if (it != marked.end()) entries[i].marked = it->second;
        if (entries[i].name == at) pane.cursor = i;
    }
    pane.entries = std::move(entries);
    keep_cursor_in_view(pane);
    return read;
}

void tui_layout(TuiState& state) {
    const std::uint16_t columns = scr_columns();
    const std::uint16_t rows = scr_rows();
    // With an odd number of columns the right pane gets the extra one: 81 gives 40 and 41.
    const std::uint16_t half = static_cast<std::uint16_t>(columns / 2);
    state.panes[0].col = 0;
    state.panes[0].width = half;
    state.panes[1].col = half;
    state.panes[1].width = static_cast<std::uint16_t>(columns - half);
    for (TuiPane& pane : state.panes) {
        pane.row = 1;
        // One row goes to the title line above and one to the key line below. The caller has to
        // make sure of a large enough screen first, as a screen of fewer than two rows would make
        // this wrap.
        pane.height = static_cast<std::uint16_t>(rows - 2);
        keep_cursor_in_view(pane);
    }
}

// Changes nothing in the state, so cursor and `top` must already have been put right by
// tui_read_pane, tui_layout or tui_move.
void tui_draw(const TuiState& state) {
    draw_title(state);
    draw_pane(state.panes[0], state.active == 0);
    draw_pane(state.panes[1], state.active == 1);
    draw_key_line();
    scr_goto(scr_columns(), scr_rows());  // no cursor over the panes
}

void tui_move(TuiPane& pane, long delta) {
    // Without entries `last` would be -1, and std::clamp must not be given an upper bound below
    // the lower one.
    if (pane.entries.empty()) return;
    long last = static_cast<long>(pane.entries.size()) - 1;
    // The sum is signed so that it may pass below 0 before it is clamped: cursor 3 moved by -18
    // gives -15 and ends at 0.
    long to = std::clamp(static_cast<long>(pane.cursor) + delta, 0L, last);
    pane.cursor = static_cast<std::size_t>(to);
    keep_cursor_in_view(pane);
}

std::string tui_control_join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    char last = directory.back();
    // After "PLC:\" or "PLC:" the name follows directly; a separator added there would double the
    // first or turn the second into the drive's root.
    if (last == kDirSeparator || last == kDriveSeparator) return directory + name;
    return directory + kDirSeparator + name;
}

bool tui_control_is_root(const std::string& directory) {
    std::size_t colon = directory.find(kDriveSeparator);
    // Without a drive, an empty path and a lone separator count as the root.
    if (colon == std::string::npos) return directory.empty() || directory == "\\";
    std::string rest = directory.substr(colon + 1);
    return rest.empty() || rest == "\\";
}

std::string tui_control_parent(const std::string& directory) {
    if (tui_control_is_root(directory)) return directory;
    std::size_t cut = directory.find_last_of(kDirSeparator);
    std::size_t colon = directory.find(kDriveSeparator);
    // "PLC:SUB" has a drive but no separator to cut at, so it comes back unchanged.
    if (cut == std::string::npos) return directory;
    // The root keeps its separator: "PLC:\SUB" goes to "PLC:\".
    if (colon != std::string::npos && cut == colon + 1) return directory.substr(0, cut + 1);
    // "PLC:\SUB\A" is cut at its last separator, index 8, and gives "PLC:\SUB".
    return directory.substr(0, cut);
}
