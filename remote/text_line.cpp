// SPDX-License-Identifier: Apache-2.0
#include "remote/text_line.h"

#include <cstring>

// Reads one line, or the part of an overlong line that fits, into a buffer of max + 1 bytes, and
// reports its lengths with and without the line end.
CmdLineRead cmd_read_text_line(LocTextReader& reader, char* text, std::size_t max,
                               CmdTextLine& line) {
    line = CmdTextLine{};
    std::size_t length = 0;
    switch (loc_text_read(reader, text, max + 1, length)) {
        case LocText::End:
            return CmdLineRead::kEnd;
        case LocText::Error:
            return CmdLineRead::kFailed;
        case LocText::Line:
            line.length_as_read = length;
            // "abc\n" gives a length as read of 4 and a length of 3.
            if (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
            break;
        case LocText::Piece:
            // Takes a line end that directly follows the piece, so a line of exactly max
            // characters is not followed by a false empty one.
            line.length_as_read = length + (loc_text_take_line_end(reader) ? 1 : 0);
            break;
    }
    line.length = length;
    line.holds_zero = std::memchr(text, 0, length) != nullptr;
    return CmdLineRead::kLine;
}
