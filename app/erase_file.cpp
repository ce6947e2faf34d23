// SPDX-License-Identifier: Apache-2.0
#include "app/erase_file.h"

#include <cstring>

#include "app/command_line.h"
#include "link/errors.h"
#include "platform/dos_path.h"

EraseEntry app_entry;

namespace {

constexpr int kEndOfText = -1;
constexpr char kCommentMark = ';';
constexpr char kDisplayMark = '*';

// The text of a display line: what fits before its line feed and terminating zero.
constexpr std::size_t kDisplayTextLength = kAppDisplaySlotSize - 2;
constexpr std::size_t kFileNameLength = kAppFileNameSize - 1;

// The next character of the file as DOS text, from the piece of the line in hand; kEndOfText
// at the end of the text, and after a read error, which is marked.
int next_char(EraseEntry& entry) {
    if (entry.piece_at == entry.piece_length) {
        entry.piece_at = 0;
        entry.piece_length = 0;
        LocText got =
            loc_text_read(entry.text, entry.piece, sizeof entry.piece, entry.piece_length);
        if (got == LocText::Error) entry.read_failed = true;
        if (got == LocText::End || got == LocText::Error) return kEndOfText;
    }
    return static_cast<unsigned char>(entry.piece[entry.piece_at++]);
}

bool ends_line(int c) {
    return c == '\n' || c == kEndOfText;
}

// Blanks between tokens. A CR that is not part of a line end is one too, so that it can never
// become part of a file name.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Reads on to the end of the current line; `c` is its latest character.
void skip_line(EraseEntry& entry, int c) {
    while (!ends_line(c)) c = next_char(entry);
}

// Reads the rest of a "*" line into `slot` (or drops it when `slot` is null): the text, cut to
// what fits, and its line feed.
void read_display_line(EraseEntry& entry, char* slot) {
    std::size_t length = 0;
    int c = next_char(entry);
    for (; !ends_line(c); c = next_char(entry)) {
        if (slot && length < kDisplayTextLength) slot[length++] = static_cast<char>(c);
    }
    if (slot) {
        slot[length++] = '\n';
        slot[length] = '\0';
    }
}

enum class EntryLine { Entry, Blank, Unusable };

// Reads an entry line that begins with `c`: the first token is the file name, the first
// character of the second token is the switch. A line of blanks only is no entry. A name too
// long for its field, or one with a zero byte in it, is refused: cutting it would name
// another file.
EntryLine read_entry_line(EraseEntry& entry, int c, char& switch_char) {
    while (!ends_line(c) && is_blank(c)) c = next_char(entry);

    char name[kAppFileNameSize] = {};
    std::size_t length = 0;
    bool unusable = false;
    for (; !ends_line(c) && !is_blank(c); c = next_char(entry)) {
        if (c == '\0' || length == kFileNameLength) {
            unusable = true;
        } else {
            name[length++] = static_cast<char>(c);
        }
    }
    while (!ends_line(c) && is_blank(c)) c = next_char(entry);
    switch_char = ends_line(c) ? '\0' : static_cast<char>(c);
    skip_line(entry, c);

    if (unusable) return EntryLine::Unusable;
    if (length == 0) return EntryLine::Blank;
    std::memcpy(entry.file_name, name, sizeof name);
    return EntryLine::Entry;
}

void apply_switch(EraseEntry& entry, char switch_char) {
    if (switch_char == 'Y' || switch_char == 'y') {
        entry.switch_state = kAppSwitchYes;
    } else if (switch_char == 'A' || switch_char == 'a') {
        entry.switch_state = kAppSwitchAll;
    } else if (entry.switch_state != kAppSwitchAll) {
        entry.switch_state = kAppSwitchNone;
    }
}

void close_file(EraseEntry& entry) {
    loc_text_close(entry.text);
    entry.piece_length = 0;
    entry.piece_at = 0;
    entry.read_failed = false;
}

}  // namespace

std::uint16_t app_next_entry(int mode) {
    if (mode == kAppEntryOpen) {
        close_file(app_entry);
        loc_text_open(app_entry.text, app_command_file_given, app_command_file);
    }
    if (!loc_text_is_open(app_entry.text)) return kAppBadCommandFile;

    std::size_t display_count = 0;
    for (;;) {
        int c = next_char(app_entry);
        if (c == kEndOfText) {
            bool failed = app_entry.read_failed;
            close_file(app_entry);
            return mode == kAppEntryOpen || failed ? kAppBadCommandFile : kAppEndOfFile;
        }
        if (c == '\n') continue;
        if (c == kCommentMark) {
            skip_line(app_entry, c);
            continue;
        }
        if (c == kDisplayMark) {
            char* slot = display_count < kAppDisplaySlots ? app_entry.display_lines[display_count++]
                                                          : nullptr;
            read_display_line(app_entry, slot);
            continue;
        }

        char switch_char = '\0';
        EntryLine line = read_entry_line(app_entry, c, switch_char);
        if (line == EntryLine::Blank) continue;
        // A read error inside the line may have cut the name short.
        if (line == EntryLine::Unusable || app_entry.read_failed) {
            close_file(app_entry);
            return kAppBadCommandFile;
        }
        apply_switch(app_entry, switch_char);
        // The entry carries exactly the display lines that stood between the previous entry
        // and it.
        for (std::size_t slot = display_count; slot < kAppDisplaySlots; ++slot) {
            app_entry.display_lines[slot][0] = '\0';
        }
        return 0;
    }
}

void app_reset_entry() {
    close_file(app_entry);
    std::memset(app_entry.display_lines, 0, sizeof app_entry.display_lines);
    std::memset(app_entry.file_name, 0, sizeof app_entry.file_name);
    app_entry.switch_state = kAppSwitchNone;
}
