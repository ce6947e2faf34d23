// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes as an erase command file to the erase tool's reader, entry by entry,
// and checks what it hands on: names and display lines end inside their fields, display lines
// keep their line feed, the switch is one of its three states. The same bytes also go
// through the DOS text reader with a buffer size taken from the input, whose pieces must add
// up to the text as DOS reads it (CR LF as LF, nothing from a Ctrl-Z on).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/erase_file.h"
#include "link/errors.h"
#include "local/text_reader.h"

namespace {

// A scratch file that holds the input, named on the tool's command line once.
const std::string& command_file() {
    static std::string path = [] {
        std::string dir = "/tmp/erase_fuzz_XXXXXX";
        if (!mkdtemp(dir.data())) abort();
        std::string file = dir + "/LIST.ERA";
        const char* argv[] = {"veldwipe", file.c_str()};
        if (!app_parse_command_line(2, argv)) abort();
        static std::string scratch = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch, ignored);
        });
        return file;
    }();
    return path;
}

void check(bool condition) {
    if (!condition) abort();
}

void check_entry() {
    check(std::memchr(app_entry.file_name, '\0', sizeof app_entry.file_name) != nullptr);
    check(app_entry.file_name[0] != '\0');
    char s = app_entry.switch_state;
    check(s == kAppSwitchNone || s == kAppSwitchYes || s == kAppSwitchAll);
    // A slot holds its text and line feed inside the field (the text may hold zero bytes of
    // the file's own).
    for (const auto& slot : app_entry.display_lines) {
        check(slot[sizeof slot - 1] == '\0');
        check(slot[0] == '\0' || std::memchr(slot, '\n', sizeof slot) != nullptr);
    }
}

// The text as DOS reads it.
std::string dos_text(const std::uint8_t* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
        out += static_cast<char>(data[i]);
    }
    return out;
}

void check_text_reader(const std::uint8_t* data, std::size_t size) {
    std::size_t capacity = size > 0 ? 2 + data[0] % 64 : 2;
    std::vector<std::uint8_t> copy(data, data + size);
    std::FILE* stream = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "r");
    if (!stream) return;
    LocTextReader reader;
    loc_text_attach(reader, stream);
    std::string joined;
    std::vector<char> buffer(capacity);
    for (;;) {
        std::size_t length = 0;
        LocText got = loc_text_read(reader, buffer.data(), capacity, length);
        check(length < capacity && buffer[length] == '\0');
        if (got == LocText::End) break;
        check(got == LocText::Line || got == LocText::Piece);
        check(length > 0);
        // A piece fills the buffer; a line ends with its line feed or ends the text.
        if (got == LocText::Piece) check(length == capacity - 1);
        joined.append(buffer.data(), length);
    }
    loc_text_close(reader);
    check(joined == dos_text(data, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(command_file().c_str(), "wb");
    if (!file) abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    app_reset_entry();
    std::uint16_t result = app_next_entry(kAppEntryOpen);
    for (int entries = 0; result == 0; ++entries) {
        check(entries <= static_cast<int>(size));  // every entry takes at least one byte
        check_entry();
        result = app_next_entry(kAppEntryNext);
    }
    check(result == kAppEndOfFile || result == kAppBadCommandFile);
    check(!loc_text_is_open(app_entry.text));

    check_text_reader(data, size);
    return 0;
}
