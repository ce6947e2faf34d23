// SPDX-License-Identifier: Apache-2.0
#include "zem/manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool/control_text.h"
#include "zem/backup_commit.h"

namespace fs = std::filesystem;

namespace {

// Reads and writes the tab-separated manifest of a backup and works out the paths and times that
// go with it. Names pass through a Latin-1 and UTF-8 conversion between memory and file.
// format_line and parse_line must agree on the columns and their order, which the heading fixes.
// The reader takes one heading and then one entry a line; the writer builds the whole text first
// and puts it in place by a rename. Further functions split the control's names at their
// separators and group entries by directory.
constexpr char kHeading[] = "name\tsize\tmtime\tattributes\tkind\tbits\tsha256";
// The heading of the manifests of earlier versions, which had the first four columns only.
constexpr char kLegacyHeading[] = "name\tsize\tmtime\tattributes";
constexpr std::size_t kLegacyColumns = 4;
constexpr char kIncompleteMark[] = "# incomplete: ";
constexpr char kTemporarySuffix[] = ".part";
constexpr std::size_t kColumns = 7;
constexpr std::size_t kSha256Digits = 64;

const char* kind_text(ZemManifestKind kind) {
    switch (kind) {
        case ZemManifestKind::kDirectory:
            return "dir";
        case ZemManifestKind::kText:
            return "text";
        case ZemManifestKind::kBinary:
            break;
    }
    return "binary";
}

bool kind_of(const std::string& text, ZemManifestKind& kind) {
    if (text == "dir") {
        kind = ZemManifestKind::kDirectory;
    } else if (text == "binary") {
        kind = ZemManifestKind::kBinary;
    } else if (text == "text") {
        kind = ZemManifestKind::kText;
    } else {
        return false;
    }
    return true;
}

// Empty fields are kept: a trailing tab gives an empty last field, which a directory's line needs
// for its absent sha256.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool parse_number(const std::string& text, int base, std::uint64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
    // errno shows a value over 64 bits, and *end shows text left after the digits. strtoull would
    // wrap "-1" to the largest value, so a leading minus is refused.
    if (errno != 0 || *end != '\0' || text[0] == '-') return false;
    value = parsed;
    return true;
}

// Takes lower case only, and also an empty text, which is why parse_line checks the length as
// well.
bool hex_digits(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// One line of the manifest into `entry`; false with `problem` for a line that is not one.
bool parse_line(const std::string& line, bool legacy, ZemManifestEntry& entry,
                std::string& problem) {
    std::vector<std::string> fields = split_tabs(line);
    std::size_t columns = legacy ? kLegacyColumns : kColumns;
    if (fields.size() != columns) {
        problem = "not " + std::to_string(columns) + " tab-separated fields";
        return false;
    }
    // Pads a four-column line to seven fields so that one chain of checks serves both layouts.
    // Such an entry comes out as binary with bits 0, and the padded digest is dropped again below.
    if (legacy) fields.insert(fields.end(), {"binary", "0", std::string(kSha256Digits, '0')});
    std::uint64_t bits = 0;
    // The chain stops at the first bad field. kind_of has to set the kind before entry.directory()
    // is asked about the sha256. After a failure the entry may be half filled, and the caller
    // drops it.
    if (!zem_name_from_utf8(fields[0], entry.name) || entry.name.empty()) {
        problem = "not a name of the control";
    } else if (!kind_of(fields[4], entry.kind)) {
        problem = "kind \"" + fields[4] + "\" is not dir, binary or text";
    } else if (!parse_number(fields[1], 10, entry.size)) {
        problem = "size \"" + fields[1] + "\" is not a number";
    } else if (!parse_number(fields[5], 16, bits) || bits > 0xFFFFFFFFu) {
        problem = "bits \"" + fields[5] + "\" are not a hex number";
    } else if (!entry.directory() &&
               (fields[6].size() != kSha256Digits || !hex_digits(fields[6]))) {
        problem = "sha256 \"" + fields[6] + "\" is not 64 hex digits";
    } else {
        entry.mtime = fields[2];
        entry.attributes = fields[3];
        entry.bits = static_cast<std::uint32_t>(bits);
        entry.sha256 = legacy ? "" : fields[6];
        return true;
    }
    return false;
}

std::string format_line(const ZemManifestEntry& entry) {
    char bits[16];
    // Bits of 0x20 are written as 0x00000020; strtoull with base 16 accepts the prefix when the
    // line is read back.
    std::snprintf(bits, sizeof bits, "0x%08x", static_cast<unsigned>(entry.bits));
    // A directory's line keeps its last tab with nothing after it, so it still splits into seven
    // fields.
    return zem_name_to_utf8(entry.name) + "\t" + std::to_string(entry.size) + "\t" + entry.mtime +
           "\t" + entry.attributes + "\t" + kind_text(entry.kind) + "\t" + bits + "\t" +
           (entry.directory() ? "" : entry.sha256) + "\n";
}

}  // namespace

std::string zem_name_to_utf8(const std::string& name) {
    return tool_latin1_to_utf8(name);
}

bool zem_name_from_utf8(const std::string& text, std::string& name) {
    return tool_utf8_to_latin1(text, name);
}

bool zem_manifest_read(const std::string& path, ZemManifest& manifest, std::string& problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = std::strerror(errno);
        return false;
    }
    // Cleared only once the file is open; a failed open leaves the caller's manifest as it was.
    manifest = ZemManifest{};
    std::string line;
    bool heading = false;
    // The number counts comments and blank lines too, so it matches the line an editor shows.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        // Tested before comments are skipped, because the mark itself begins with '#'.
        if (line.rfind(kIncompleteMark, 0) == 0) {
            manifest.incomplete = true;
            // sizeof includes the terminating zero, so one less is the length of the mark.
            manifest.why = line.substr(sizeof kIncompleteMark - 1);
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        if (!heading) {
            manifest.legacy = line == kLegacyHeading;
            if (line != kHeading && !manifest.legacy) {
                // An errno of 0 lets a caller tell a fault in the text from a failed open or read.
                errno = 0;
                problem = "line " + std::to_string(number) + ": not the heading \"" +
                          std::string(kHeading) + "\"";
                return false;
            }
            heading = true;
            continue;
        }
        ZemManifestEntry entry;
        if (!parse_line(line, manifest.legacy, entry, problem)) {
            errno = 0;
            problem = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        manifest.entries.push_back(entry);
    }
    // The loop also ends at the normal end of the file; bad() singles out a failed read.
    if (in.bad()) {
        problem = std::strerror(errno);
        return false;
    }
    if (!heading) {
        errno = 0;
        problem = "no heading line: not a manifest";
        return false;
    }
    return true;
}

bool zem_manifest_write(const std::string& path, const ZemManifest& manifest) {
    std::string text;
    if (manifest.incomplete) text += kIncompleteMark + manifest.why + "\n";
    text += std::string(kHeading) + "\n";
    for (const ZemManifestEntry& entry : manifest.entries) text += format_line(entry);

    // The suffix goes on the whole path, so the temporary file lies in the same directory, where
    // rename can replace the manifest in one step.
    const std::string temporary = path + kTemporarySuffix;
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) return false;
    std::size_t written = 0;
    // write may take only part of the text, so the loop goes on from where it stopped; EINTR means
    // nothing was taken and the call is repeated.
    while (written < text.size()) {
        ssize_t put = ::write(descriptor, text.data() + written, text.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += static_cast<std::size_t>(put);
    }
    // fsync comes before the rename, so that the contents are on the disk before the final name
    // points at them.
    bool complete = written == text.size() && ::fsync(descriptor) == 0;
    // Saved because close and unlink may change errno, through which the caller learns the first
    // failure.
    int error = errno;
    if (::close(descriptor) != 0 && complete) {
        complete = false;
        error = errno;
    }
    if (complete && ::rename(temporary.c_str(), path.c_str()) == 0) {
        // A bare file name has no parent path, so "." is passed for it. This follows the rename
        // because the new name is recorded in the directory, not in the file.
        fs::path directory = fs::path(path).parent_path();
        zem_sync_directory(directory.empty() ? "." : directory.string());
        return true;
    }
    if (complete) error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
}

bool zem_manifest_of_backup(const std::string& directory, ZemManifest& manifest, std::string& path,
                            std::string& problem) {
    std::error_code error;
    path = (fs::path(directory) / kZemManifest).string();
    if (!fs::exists(path, error)) {
        std::string incomplete = (fs::path(directory) / kZemManifestIncomplete).string();
        // When neither file exists, path stays that of the complete manifest and zem_manifest_read
        // reports the failed open.
        if (fs::exists(incomplete, error)) path = incomplete;
    }
    return zem_manifest_read(path, manifest, problem);
}

std::string zem_control_parent(const std::string& name) {
    std::size_t cut = name.rfind('\\');
    if (cut == std::string::npos) return "";
    // A drive's root keeps its backslash: "PLC:\SUB" gives "PLC:\", while "PLC:\SUB\CYCLE.SYS"
    // gives "PLC:\SUB".
    if (cut > 0 && name[cut - 1] == ':') return name.substr(0, cut + 1);
    return name.substr(0, cut);
}

std::string zem_control_leaf(const std::string& name) {
    // The colon separates here too: "NC:1.MPF" gives "1.MPF", though zem_control_parent returns an
    // empty text for that name.
    std::size_t cut = name.find_last_of("\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string zem_backup_relative_path(const std::string& name) {
    std::string path;
    // "PLC:\SUB\CYCLE.SYS" becomes "PLC/SUB/CYCLE.SYS". Going byte by byte cannot split a
    // character, since UTF-8 uses no ASCII bytes inside longer sequences.
    for (char c : zem_name_to_utf8(name)) {
        if (c == ':') continue;
        path += c == '\\' ? '/' : c;
    }
    return path;
}

std::vector<ZemManifestDirectory> zem_manifest_directories(
    const std::vector<ZemManifestEntry>& entries) {
    std::vector<ZemManifestDirectory> directories;
    // Holds positions, not pointers, because push_back may move the elements. For the same reason
    // a reference from directory_of is good only until its next call.
    std::map<std::string, std::size_t> index;
    auto directory_of = [&](const std::string& name) -> ZemManifestDirectory& {
        auto found = index.find(name);
        if (found != index.end()) return directories[found->second];
        index.emplace(name, directories.size());
        directories.push_back({name, {}});
        return directories.back();
    };
    // Directories come out in the order they are first met. A directory "PLC:\SUB" followed by a
    // file "PLC:\SUB\A.SYS" gives "PLC:\" with entry 0, then "PLC:\SUB" with entry 1.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string parent = zem_control_parent(entries[i].name);
        if (!parent.empty()) directory_of(parent).entries.push_back(i);
        // A directory is visited in its own right, also when it holds nothing.
        if (entries[i].directory()) directory_of(entries[i].name);
    }
    return directories;
}

std::int64_t zem_dos_time_seconds(std::uint16_t date, std::uint16_t time) {
    if (date == 0) return -1;
    std::tm local{};
    // DOS counts years from 1980 and tm_year from 1900, hence the 80. Date 0x5A21 is 45, 1 and 1,
    // so 1 January 2025; time 0x6C0F is 13:32:30, its seconds stored halved as 15.
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    // DOS times carry no zone: mktime reads them as local time, and -1 lets it decide whether
    // summer time applied.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}
