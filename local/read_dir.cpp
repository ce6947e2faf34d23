// SPDX-License-Identifier: Apache-2.0
#include "local/read_dir.h"

#include <cstring>
#include <string>
#include <vector>

#include "local/dir_list.h"
#include "local/internal.h"
#include "local/long_names.h"
#include "local/wildcards.h"

// Turns the entries of a looked-up directory into records of the process-wide local list, and
// supplies a drive's free space and the attribute tables. loc_read_dir splits the pattern,
// resolves its directory part, and has one DirReader read that directory first and then the ".$$D"
// directories found in it, so that long names come out whole. The reader keeps the caller's
// summary up to date entry by entry, so after an error both the list and the summary hold what was
// inserted before it. The tables stay zero until loc_dir_info_init has run.
char dir_attr_names[kLocAttrNameSlots][kLocAttrNameSize];
std::uint8_t dir_info[kLocDirInfoSize];

namespace {

constexpr char kAllNames[] = "*.*";
constexpr std::uint32_t kMax32 = UINT32_MAX;

// Without the limit a size of 4 GiB and 1 byte would be cut to 1.
std::uint32_t saturate(std::uint64_t value) {
    return value > kMax32 ? kMax32 : static_cast<std::uint32_t>(value);
}

// Splits a pattern into its directory part and its name pattern.
void split_pattern(const char* pattern, std::string& dir, std::string& names) {
    const char* last = nullptr;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '\\' || *p == '/') last = p;
    }
    if (!last && pattern[0] != '\0' && pattern[1] == ':') last = pattern + 1;  // "C:*.H"
    if (last) {
        // The separator stays with the directory: "\*.H" gives "\" and "*.H". Without it the
        // directory part would be empty, which means the current directory.
        dir.assign(pattern, static_cast<std::size_t>(last - pattern + 1));
        names = last + 1;
    } else {
        dir.clear();
        names = pattern;
    }
    if (names.empty()) names = kAllNames;
}

// Keeps references to the pattern and the summary, so both must outlive the reader.
class DirReader {
   public:
    DirReader(const std::string& pattern, bool by_ext, LocDirSummary& out)
        : pattern_(pattern), by_ext_(by_ext), out_(out) {}

    LocError insert(const DirRecord& record, std::uint64_t size) {
        if (loc_dir_insert(record, LocDirList::Local, by_ext_) != kLocDirInserted) {
            return LocError::NoMemory;
        }
        ++out_.count;
        // Added in 64 bits before the limit is applied, so the total stays at its maximum once
        // reached and does not wrap.
        out_.total = saturate(static_cast<std::uint64_t>(out_.total) + size);
        return LocError::Ok;
    }

    // Lists the entries of `dir`; inside a long-name directory `stem` is its stem. The long-name
    // directories found are added to `long_dirs`.
    LocError read(const PlatDir& dir, const std::string& stem,
                  std::vector<std::string>* long_dirs) {
        std::vector<std::string> names;
        if (int error = plat_dir_names(dir, names)) return loc_from_errno(error);
        for (const std::string& name : names) {
            if (name[0] == '.') continue;
            PlatFileInfo info;
            // An entry whose information cannot be read, such as one deleted since the names were
            // gathered, is passed over without being counted. Links are not followed, so they keep
            // their own kind and end up in `skipped`.
            if (plat_file_info_at(dir, name.c_str(), false, info) != 0) continue;
            // Tested before the wildcard match, because the pattern applies to the names inside:
            // "*.H" must still reach ABCDEFGH.$$D\IJK.H. Inside such a directory `long_dirs` is
            // null, so there is no second level.
            if (info.kind == PlatKind::Directory && long_dirs &&
                loc_is_long_dir_name(name.c_str())) {
                long_dirs->push_back(name);
                continue;
            }
            if (!loc_wild_match(name.c_str(), pattern_.c_str())) continue;
            bool listable =
                info.kind == PlatKind::File || (info.kind == PlatKind::Directory && stem.empty());
            DirRecord record;
            // The stem is put back here: "ABCDEFGH" and "IJK.H" give ABCDEFGHIJK.H.
            if (!listable || !loc_describe(info, stem + name, record)) {
                ++out_.skipped;
                continue;
            }
            if (LocError error = insert(record, record.size); error != LocError::Ok) {
                return error;
            }
        }
        return LocError::Ok;
    }

   private:
    const std::string& pattern_;
    bool by_ext_;
    LocDirSummary& out_;
};

}  // namespace

PlatDosStamp loc_dos_stamp(std::int64_t modified) {
    if (modified == 0) return {};
    if (modified < 0) return {kPlatDosFirstDate, kPlatDosFirstTime};
    return plat_dos_from_time(saturate(static_cast<std::uint64_t>(modified)));
}

bool loc_describe(const PlatFileInfo& info, const std::string& name, DirRecord& out) {
    // The record's name field needs room for the terminating zero too, hence ">=". `out` is left
    // as it was on a refusal.
    if (name.size() >= sizeof out.name) return false;
    out = DirRecord{};
    std::memcpy(out.name, name.c_str(), name.size() + 1);
    bool directory = info.kind == PlatKind::Directory;
    out.size = directory ? 0 : saturate(info.size);
    PlatDosStamp stamp = loc_dos_stamp(info.modified);
    out.date = stamp.date;
    out.time = stamp.time;
    // A directory never shows the read-only attribute, even when its owner may not write it.
    out.attributes = directory ? kLocAttrDirectory : (info.owner_write ? 0 : kLocAttrReadOnly);
    return true;
}

LocError loc_read_dir(LocRoot& root, const char* pattern, bool by_ext, LocDirSummary& out) {
    out = LocDirSummary{};
    std::string dir_part;
    std::string names;
    split_pattern(pattern, dir_part, names);

    LocPlace place;
    if (LocError error = loc_resolve(root, dir_part.empty() ? "." : dir_part.c_str(), place);
        error != LocError::Ok) {
        return error;
    }
    PlatDir dir;
    if (LocError error = loc_open_place_dir(place, dir); error != LocError::Ok) return error;

    DirReader reader(names, by_ext, out);
    // place.top is still valid here: opening the place takes at most its handle.
    if (!place.top) {
        DirRecord up;
        std::strcpy(up.name, "..");
        up.attributes = kLocAttrDirectory;
        if (LocError error = reader.insert(up, 0); error != LocError::Ok) return error;
    }
    std::vector<std::string> long_dirs;
    if (LocError error = reader.read(dir, "", &long_dirs); error != LocError::Ok) return error;
    for (const std::string& long_dir : long_dirs) {
        PlatDir inside;
        // A long-name directory that cannot be opened is left out and the listing goes on, whereas
        // a failure while reading an opened one ends it.
        if (plat_dir_open_at(dir, long_dir.c_str(), false, inside) != 0) continue;
        LocError error = reader.read(inside, long_dir.substr(0, kLocLongStem), nullptr);
        if (error != LocError::Ok) return error;
    }
    return LocError::Ok;
}

std::uint32_t loc_disk_free(LocRoot& root, int drive) {
    char path[] = "X:\\";
    const char* where = ".";
    if (drive != 0) {
        if (drive < 1 || drive > kLocDriveCount) return 0;
        // Drive 3 gives "C:\". In the host root the lookup refuses any drive letter, so only drive
        // 0 gives a figure there.
        path[0] = static_cast<char>('A' + drive - 1);
        where = path;
    }
    LocPlace place;
    if (loc_resolve(root, where, place) != LocError::Ok) return 0;
    PlatDir dir;
    if (loc_open_place_dir(place, dir) != LocError::Ok) return 0;
    std::uint64_t bytes = 0;
    if (plat_free_bytes(dir, bytes) != 0) return 0;
    return saturate(bytes);
}

void loc_dir_info_init() {
    std::memset(dir_attr_names, 0, sizeof dir_attr_names);
    std::memset(dir_info, 0, sizeof dir_info);
    static const char* const kNames[] = {"R", "H", "S", "VOL", "D", "A"};
    // The slot number is the attribute's bit number: "D" is in slot 4, and 1 << 4 is 16, the
    // directory attribute. The zeros set above supply the NUL padding.
    for (std::size_t bit = 0; bit < sizeof kNames / sizeof kNames[0]; ++bit) {
        std::memcpy(dir_attr_names[bit], kNames[bit], std::strlen(kNames[bit]));
    }
    static const std::uint8_t kInfo[] = {35, 9, 1, 0, 16, 1};
    std::memcpy(dir_info, kInfo, sizeof kInfo);
}
