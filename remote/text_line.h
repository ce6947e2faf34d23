// SPDX-License-Identifier: Apache-2.0
// Lines of a local text as the NC program feed and the C_RP list take them from the DOS text
// reader (local/text_reader.h): one line at a time, or one piece of a line longer than the
// caller's field, without its line end. A line end right after a full piece belongs to that
// piece: it never makes an empty line of its own.
#pragma once

#include <cstddef>

#include "local/text_reader.h"

// What one read handed over.
struct CmdTextLine {
    std::size_t length = 0;          // characters, without the line end
    std::size_t length_as_read = 0;  // the same, plus one when a line end was read with them
    bool holds_zero = false;         // a zero byte is among the characters
};

enum class CmdLineRead {
    kLine,    // a line or a piece of one
    kEnd,     // the text has ended; nothing was stored
    kFailed,  // reading failed (or no file is open); nothing was stored, and nothing more comes
};

// Reads the next line, or the next piece of at most `max` characters, into `text`, which holds
// `max` + 1 bytes, and ends it with a zero byte (`text` is empty unless kLine comes back).
// Errors: kFailed as above.
CmdLineRead cmd_read_text_line(LocTextReader& reader, char* text, std::size_t max,
                               CmdTextLine& line);
