// SPDX-License-Identifier: Apache-2.0
// zem tui: a full-screen two-pane file manager on the text screen (screen/). The left pane
// shows a folder of the PC, the right one the control's current directory; the keys move,
// mark, view, copy, rename, make directories, delete and protect, through the same calls as
// the commands of zem. Drawing goes into the screen's cell buffer, which the renderer shows
// at every key poll and wait, so a transfer that calls the library's progress hooks keeps the
// screen alive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zem/control_place.h"
#include "zem/listing.h"

class ZemRun;

// Keys as the keyboard reports them (256 plus the PC scan code for keys without a character).
constexpr int kTuiKeyBackspace = 8;
constexpr int kTuiKeyTab = 9;
constexpr int kTuiKeyEnter = 13;
constexpr int kTuiKeyCtrlR = 18;
constexpr int kTuiKeyEscape = 27;
constexpr int kTuiKeySpace = 32;
constexpr int kTuiKeyF1 = 256 + 0x3B;
constexpr int kTuiKeyF3 = 256 + 0x3D;
constexpr int kTuiKeyF5 = 256 + 0x3F;
constexpr int kTuiKeyF6 = 256 + 0x40;
constexpr int kTuiKeyF7 = 256 + 0x41;
constexpr int kTuiKeyF8 = 256 + 0x42;
constexpr int kTuiKeyF9 = 256 + 0x43;
constexpr int kTuiKeyF10 = 256 + 0x44;
constexpr int kTuiKeyHome = 256 + 0x47;
constexpr int kTuiKeyUp = 256 + 0x48;
constexpr int kTuiKeyPgUp = 256 + 0x49;
constexpr int kTuiKeyLeft = 256 + 0x4B;
constexpr int kTuiKeyRight = 256 + 0x4D;
constexpr int kTuiKeyEnd = 256 + 0x4F;
constexpr int kTuiKeyDown = 256 + 0x50;
constexpr int kTuiKeyPgDn = 256 + 0x51;
constexpr int kTuiKeyInsert = 256 + 0x52;
constexpr int kTuiKeyDelete = 256 + 0x53;
constexpr int kTuiKeyAltF1 = 256 + 0x68;
constexpr int kTuiKeyAltF2 = 256 + 0x69;
// Not keys: what tui_next_key reports instead of one.
constexpr int kTuiKeyResized = -2;  // the terminal has another size
constexpr int kTuiKeyStop = -3;     // Ctrl-C or SIGTERM asked the run to stop, or input ended

// The smallest terminal the screen is drawn on.
constexpr unsigned kTuiMinColumns = 80;
constexpr unsigned kTuiMinRows = 25;

// Colours (CGA attributes).
constexpr std::uint16_t kTuiPaneAttr = 0x1B;      // cyan on blue
constexpr std::uint16_t kTuiDirAttr = 0x1F;       // white on blue
constexpr std::uint16_t kTuiMarkedAttr = 0x1E;    // yellow on blue
constexpr std::uint16_t kTuiCursorAttr = 0x30;    // black on cyan
constexpr std::uint16_t kTuiCursorMarked = 0x3E;  // yellow on cyan
constexpr std::uint16_t kTuiLineAttr = 0x30;      // the title and key lines
constexpr std::uint16_t kTuiKeyAttr = 0x07;       // a key's name on the key line
constexpr std::uint16_t kTuiBoxAttr = 0x70;       // black on grey: message boxes
constexpr std::uint16_t kTuiErrorAttr = 0x4F;     // white on red: failures
constexpr std::uint16_t kTuiFieldAttr = 0x1F;     // an input field

enum class TuiSide { kPc, kControl };

struct TuiEntry {
    std::string name;   // as the file system or the control has it
    std::string shown;  // in the screen's code page
    std::uint64_t size = 0;
    std::int64_t time = 0;  // seconds since 1970, 0 when not known
    bool directory = false;
    bool up = false;  // the ".." entry
    bool write_protected = false;
    std::string attributes;  // the attribute names ("R,A"), empty for none
    bool marked = false;
};

struct TuiPane {
    TuiSide side = TuiSide::kPc;
    std::string path;  // the PC's folder (absolute) or the control's directory ("PLC:\SUB")
    std::vector<TuiEntry> entries;
    std::size_t cursor = 0;
    std::size_t top = 0;  // the first entry shown
    // Where the pane is on the screen (its frame included).
    std::uint16_t col = 0, row = 0, width = 0, height = 0;
};

// What the run of the screen holds.
struct TuiState {
    ZemRun* run = nullptr;
    TuiPane panes[2];
    // Where the control stood at the start, and the drives gone to since: put back at the end.
    ZemControlPlace place;
    bool place_known = false;
    int active = 0;
    std::int32_t baud = 0;
    std::string device;
    bool last_text = false;   // the last transfer type chosen: text, else binary
    bool code_known = false;  // the access code was given in this run
    unsigned columns = 0;     // the terminal's size the screen was laid out for
    unsigned rows = 0;
};

// ---- the keyboard (keyboard.cpp) ----
// Puts the screen's keyboard over the one in use, and takes it away again. While it is in
// place and not taking keys, only ESC reaches the library (it stops the operation); other
// keys wait until the screen takes keys again. Errors: none.
void tui_keyboard_install();
void tui_keyboard_remove();
void tui_keyboard_taking(bool taking);

// ---- keys and boxes (dialog.cpp) ----
// The next key, sleeping until one comes; kTuiKeyResized when the terminal's size differs
// from `columns` x `rows`; kTuiKeyStop when a stop was asked or the input ended.
int tui_next_key(unsigned columns, unsigned rows);
// The key for a box that is open: a change of size is left for later.
int tui_box_key();
// A box with `text` (lines split at '\n'), closed by any key.
void tui_message(const std::string& title, const std::string& text, bool failure);
// A box that asks `question`; true for y (or Y), false for n, N or Esc.
bool tui_confirm(const std::string& title, const std::string& question);
// A box with an input field that starts with `value`; `masked` shows '*' for each character.
// True with the line in `value` after Enter, false after Esc (value unchanged).
bool tui_prompt(const std::string& title, const std::string& label, std::string& value,
                std::size_t max, bool masked);
// A box with `question` whose answers are the keys in `keys` (letters, either case), Enter
// giving `preset`. Returns the key chosen (upper case), or 0 after Esc.
char tui_choose(const std::string& title, const std::string& question, const char* keys,
                char preset);

// ---- the progress window (progress_window.cpp) ----
// Opens the window for `label` with `total` bytes to come (0 when not known) and makes it the
// library's progress observer. Errors: none.
void tui_progress_open(const std::string& title, const std::string& label, std::uint64_t total);
// Closes it and gives the observer back. Errors: none.
void tui_progress_close();

// ---- panes (pane.cpp) ----
// Reads the pane's folder or directory anew; marks of entries that are still there stay, the
// cursor stays on its entry's name. Returns true; false with the text for the user in
// `problem` when the folder or the listing failed (the entries read before it are kept).
bool tui_read_pane(TuiPane& pane, std::string& problem);
// Lays the panes out for the screen's size and draws everything.
void tui_layout(TuiState& state);
void tui_draw(const TuiState& state);
// Moves the cursor by `delta` entries (clamped), or to the first or last entry.
void tui_move(TuiPane& pane, long delta);
// The rows of entries a pane shows.
std::size_t tui_list_rows(const TuiPane& pane);
// The control's full name of `name` in its directory `directory` ("PLC:\SUB" + "X.NC").
std::string tui_control_join(const std::string& directory, const std::string& name);
// The directory above the control's `directory` ("PLC:\SUB" gives "PLC:\"); the same at a
// drive's root.
std::string tui_control_parent(const std::string& directory);
// True when the control's `directory` is the root of its drive ("PLC:\", "PLC:").
bool tui_control_is_root(const std::string& directory);

// A PC name (UTF-8) in the screen's code page; a character the code page lacks, or a byte
// that is not UTF-8, shows as '?'. And text typed on the screen (the code page) as UTF-8.
std::string tui_screen_text(const std::string& utf8);
std::string tui_pc_text(const std::string& screen);

// ---- the viewer (viewer.cpp) ----
void tui_view(TuiState& state);

// ---- operations (operations.cpp) ----
void tui_open_entry(TuiState& state);
void tui_choose_place(TuiState& state, int pane);
void tui_copy(TuiState& state);
void tui_rename(TuiState& state);
void tui_make_directory(TuiState& state);
void tui_delete(TuiState& state);
void tui_protect(TuiState& state);
// Makes the control's `directory` its current one, remembering what to put back at the end.
// Returns 0. Errors: those of cmd_change_directory and cmd_read_drive_info.
std::uint16_t tui_change_directory(TuiState& state, const std::string& directory);
// Rereads a pane; a failure shows in a message box.
void tui_reread(TuiPane& pane);
