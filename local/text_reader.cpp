// SPDX-License-Identifier: Apache-2.0
#include "local/text_reader.h"

#include "platform/dos_path.h"

namespace {

// Bytes are taken one at a time from a stdio stream, line ends are folded, and the text is cut
// into zero-terminated buffers. Two one-slot read-aheads carry state between calls: held keeps a
// raw byte that must still pass the CR and Ctrl-Z tests, pending a character that has passed them.
// Once ended or failed is set, the stream is not read again until another one is opened or
// attached.
constexpr int kCtrlZ = 0x1A;
constexpr int kNone = -1;

// The next character of the text: CR LF reads as LF; kNone at the end of the text or after a
// read error (which is then marked).
int next_char(LocTextReader& reader) {
    if (reader.pending != kNone) {
        int c = reader.pending;
        reader.pending = kNone;
        return c;
    }
    if (reader.ended || reader.failed) return kNone;
    // A held byte runs through the same tests as a fresh one: in CR CR LF the first CR is returned
    // alone and the second still joins the LF.
    int c = reader.held;
    reader.held = kNone;
    if (c == kNone) c = std::getc(reader.file);
    if (c == '\r') {
        int after = std::getc(reader.file);
        if (after == '\n') return '\n';
        if (after != EOF) {
            reader.held = after;
        } else if (std::ferror(reader.file)) {
            reader.failed = true;
            return kNone;
        }
        return '\r';
    }
    if (c == EOF) {
        if (std::ferror(reader.file)) {
            reader.failed = true;
        } else {
            reader.ended = true;
        }
        return kNone;
    }
    if (c == kCtrlZ) {
        reader.ended = true;
        return kNone;
    }
    return c;
}

}  // namespace

bool loc_text_open(LocTextReader& reader, const char* as_given, const char* dos_name) {
    loc_text_close(reader);
    reader.file = plat_open_dos_file(as_given, dos_name ? dos_name : as_given);
    return reader.file != nullptr;
}

void loc_text_attach(LocTextReader& reader, std::FILE* stream) {
    loc_text_close(reader);
    reader.file = stream;
}

LocText loc_text_read(LocTextReader& reader, char* buffer, std::size_t capacity,
                      std::size_t& length) {
    length = 0;
    if (capacity > 0) buffer[0] = '\0';
    if (!reader.file || capacity < 2) return LocText::Error;

    while (length + 1 < capacity) {
        int c = next_char(reader);
        if (c == kNone) break;
        buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    // With a capacity of 4, "abc" at the end of the text sets ended here and comes back as a Line;
    // "abcd" leaves "d" pending and comes back as a Piece.
    if (length > 0 && buffer[length - 1] != '\n' && !reader.ended && !reader.failed) {
        // The buffer is full: the line goes on, unless the text ends right here.
        reader.pending = next_char(reader);
    }
    // A failure also discards what this call has stored, even if only the read-ahead failed.
    if (reader.failed) {
        length = 0;
        buffer[0] = '\0';
        return LocText::Error;
    }
    buffer[length] = '\0';
    if (length == 0) return LocText::End;
    if (buffer[length - 1] == '\n' || reader.pending == kNone) return LocText::Line;
    return LocText::Piece;
}

bool loc_text_take_line_end(LocTextReader& reader) {
    // Any other pending character stays for the next read.
    if (reader.pending != '\n') return false;
    reader.pending = kNone;
    return true;
}

bool loc_text_is_open(const LocTextReader& reader) {
    return reader.file != nullptr;
}

void loc_text_close(LocTextReader& reader) {
    if (reader.file) std::fclose(reader.file);
    // The reset also drops both read-aheads and the end and error marks, so nothing of the old
    // text reaches the next one.
    reader = LocTextReader{};
}
