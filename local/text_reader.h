// SPDX-License-Identifier: Apache-2.0
// Reading DOS text files line by line: the erase command file, NC programs, parameter lists.
// CR LF and LF both end a line and reach the caller as one "\n"; a CR on its own is handed on
// as it is; a Ctrl-Z ends the text (what follows it is never read). A line longer than the
// caller's buffer comes in pieces of the buffer's size. A read error is reported as an error,
// never as the end of the text.
//
// Thread rules: a reader belongs to one thread. It owns its stream and closes it.
#pragma once

#include <cstddef>
#include <cstdio>

struct LocTextReader {
    std::FILE* file = nullptr;
    int held = -1;        // a byte read ahead after a CR, or -1
    int pending = -1;     // a character of the text read ahead at the end of a piece, or -1
    bool ended = false;   // the end of the text (or a Ctrl-Z) has been read
    bool failed = false;  // a read failed; nothing more is read
};

// What loc_text_read handed over.
enum class LocText {
    Line,   // a line, or the last piece of one: it ends with "\n", unless it is the text's
            // last line and has no line end
    Piece,  // a piece of a line that goes on: the buffer was full
    End,    // no more text; nothing was stored
    Error,  // reading failed, or no file is open; nothing was stored, and nothing more comes
};

// Opens a user's file for reading: `as_given` as written first, then `dos_name` (the same
// name when null) without regard to case and with backslashes (platform/dos_path.h). A file
// open before is closed. Returns true, or false when no single file answers to the name.
// Errors: only that refusal (the host's reason is not kept).
bool loc_text_open(LocTextReader& reader, const char* as_given, const char* dos_name = nullptr);

// Reads from `stream` (for example one from loc_fopen), which the reader takes over. A file
// open before is closed. Errors: none (a null stream leaves the reader closed).
void loc_text_attach(LocTextReader& reader, std::FILE* stream);

// Reads the next line, or the next piece of a long one, into `buffer`: at most `capacity` - 1
// bytes and a terminating zero; `length` receives the number of bytes stored (the text may
// hold zero bytes of its own). Returns what was stored (see LocText); a `capacity` below 2
// gives Error. Errors: LocText::Error for a read error (then for every later call), no open
// file, or no room.
LocText loc_text_read(LocTextReader& reader, char* buffer, std::size_t capacity,
                      std::size_t& length);

// After loc_text_read handed over a Piece: when the line ends right there (its line end is the
// next character), reads that line end and returns true, so that a line exactly as long as the
// buffer holds does not come as the line and an empty line after it. Returns false, reading
// nothing, when more of the line follows or after anything but a Piece. Errors: none.
bool loc_text_take_line_end(LocTextReader& reader);

// True while a file is open. Errors: none.
bool loc_text_is_open(const LocTextReader& reader);

// Closes the file; the reader can be opened again. Errors: none (a failing close of a file that
// was only read loses nothing).
void loc_text_close(LocTextReader& reader);
