// SPDX-License-Identifier: Apache-2.0
// The erase command file: a text file that lists the files on the control to erase, one per
// line, with comment lines (";"), lines that are shown before the next question ("*"), and a
// per-entry switch ("Y": erase this one without asking; "A": this one and all later ones).
//
// The file is read as DOS text (local/text_reader.h): CR LF is a line end, a Ctrl-Z ends the
// file, and a stray CR counts as a blank. A line counts as one line however long it is, and is
// classified by its first character alone. A read error makes the file unusable, as a file
// that cannot be opened is: it never passes for the end of the list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "local/text_reader.h"

constexpr std::size_t kAppDisplaySlots = 10;
constexpr std::size_t kAppDisplaySlotSize = 80;
constexpr std::size_t kAppFileNameSize = 80;
// The file is read in pieces of at most 255 characters; the pieces of a long line make one line.
constexpr std::size_t kAppPieceSize = 256;

// The confirmation states of an entry.
constexpr char kAppSwitchNone = ' ';
constexpr char kAppSwitchYes = 'Y';
constexpr char kAppSwitchAll = 'A';

// app_next_entry's modes.
constexpr int kAppEntryOpen = 1;
constexpr int kAppEntryNext = 2;

// app_next_entry's result at the end of the file (mode 2).
constexpr std::uint16_t kAppEndOfFile = 1;

// The erase tool's own result for an erase command file that cannot be opened or read, or
// whose content is unusable; beyond the library's codes (0 to 255).
constexpr std::uint16_t kAppBadCommandFile = 9000;

// The reader's state and the current entry; one instance serves the whole run.
struct EraseEntry {
    LocTextReader text;              // the erase command file while it is being read
    char piece[kAppPieceSize] = {};  // the piece of a line being read
    std::size_t piece_length = 0;
    std::size_t piece_at = 0;  // the next character of the piece
    bool read_failed = false;  // reading the file failed
    // The "*" lines that stood before the current entry, without their "*" and with their
    // line feed; an empty slot is not shown. A line too long for its slot is cut and keeps
    // its line feed; of more than ten lines before one entry the first ten are kept.
    char display_lines[kAppDisplaySlots][kAppDisplaySlotSize] = {};
    char file_name[kAppFileNameSize] = {};  // as written in the file, e.g. "PLC:CYCLE.SYS"
    char switch_state = kAppSwitchNone;     // survives from entry to entry ('A' until a 'Y')
};

extern EraseEntry app_entry;

// Reads the next entry into app_entry. Mode 1 opens the command file named on the command line
// and reads the first entry; mode 2 reads the next one.
// Returns 0 when an entry was read; kAppEndOfFile (1) at the end of the file in mode 2 (the file
// is closed). Errors: kAppBadCommandFile (9000) when the file cannot be opened or read, holds
// no entry (mode 1), or holds an entry whose file name does not fit its field or contains a
// zero byte (the file is closed).
std::uint16_t app_next_entry(int mode);

// Closes the command file if it is open and puts the entry back to its start state.
void app_reset_entry();
