// SPDX-License-Identifier: Apache-2.0
#include "local/root.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "local/internal.h"
#include "local/long_names.h"
#include "platform/dos_path.h"

namespace {

using Access = LocRootAccess;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The drive index of a letter, or -1.
int drive_index(char letter) {
    // std::isalpha is undefined for negative values, which a plain char above 127 may have.
    unsigned char c = static_cast<unsigned char>(letter);
    if (!std::isalpha(c)) return -1;
    return std::toupper(c) - 'A';
}

bool has_drive(const char* path) {
    // path[1] is read only after a letter was found, so an empty path is not read past its end.
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Appends the names of `text` (separated by "\" or "/") to `names`, taking "." away and letting
// ".." take away the name before it. A ".." with no name left before it is counted in `above`.
void add_names(const std::string& text, std::vector<std::string>& names, int& above) {
    // Works on the text alone: "A\.." vanishes whether or not A exists. Doubled and final
    // separators yield empty names, which are dropped.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        std::string name = text.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") continue;
        if (name != "..") {
            names.push_back(name);
        } else if (!names.empty()) {
            names.pop_back();
        } else {
            // For "A\..\..\B" the first ".." removes A, the second is counted here, and B remains:
            // above is 1 and names holds B.
            ++above;
        }
    }
}

// Looks one name up in `dir` and says what it is; links are followed only with `follow`.
LocError find_entry(const PlatDir& dir, const std::string& name, bool follow,
                    std::string& host_name, PlatFileInfo& info) {
    int error = 0;
    PlatDosMatch match = plat_dos_find(dir, name.c_str(), host_name, error);
    // The error is looked at before the match, which means nothing when the directory could not be
    // searched.
    if (error != 0) return loc_from_errno(error);
    if (match == PlatDosMatch::Ambiguous) return LocError::Ambiguous;
    if (match == PlatDosMatch::Missing) {
        // A missing name is no error here; the caller decides. The reset matters because
        // loc_resolve uses one `info` for every level, and the kind of the directory before would
        // otherwise remain.
        info = PlatFileInfo{};
        return LocError::Ok;
    }
    return loc_from_errno(plat_file_info_at(dir, host_name.c_str(), follow, info));
}

// The refusal for an entry that a lookup may not pass or take, or Ok.
LocError check_kind(const PlatFileInfo& info) {
    if (info.kind == PlatKind::Link) return LocError::Link;
    if (info.kind == PlatKind::Other) return LocError::SpecialFile;
    return LocError::Ok;
}

// Opens the directory where a lookup starts, with the names below it that lead to the entry.
LocError start_lookup(LocRoot& root, const char* path, PlatDir& dir,
                      std::vector<std::string>& names, bool& top_reached, int& drive_out) {
    int above = 0;
    const char* rest = path;
    if (Access::is_host(root)) {
        // The host root has no drives, so a letter and ":" are refused, not taken as a file name.
        if (has_drive(path)) return LocError::BadDrive;
        bool absolute = is_separator(rest[0]);
        add_names(rest, names, above);
        if (absolute) above = 0;  // ".." at "/" stays at "/"
        if (int error = plat_dir_open(absolute ? "/" : ".", dir)) return loc_from_errno(error);
        // Only a relative path gets here with names still to climb: each leftover ".." opens the
        // parent of the directory reached so far, starting at the working directory.
        for (; above > 0; --above) {
            PlatDir parent;
            if (int error = plat_dir_open_at(dir, "..", true, parent)) {
                return loc_from_errno(error);
            }
            dir = std::move(parent);
        }
        // The handle itself is asked, since a relative path such as ".." can also arrive at "/".
        top_reached = names.empty() && plat_dir_is_host_root(dir);
        return LocError::Ok;
    }

    // Negative while no drive has been served, which the test below turns into BadDrive.
    int drive = Access::current(root);
    if (has_drive(path)) {
        drive = drive_index(path[0]);
        rest += 2;
    }
    if (drive < 0 || !Access::served(root, drive)) return LocError::BadDrive;
    drive_out = drive;
    // The current directory's names go in first so that ".." can remove them: with NC\SRC current,
    // "C:..\X" becomes NC, X.
    if (!is_separator(rest[0])) add_names(Access::dir(root, drive), names, above);
    add_names(rest, names, above);
    // A served drive ends at its top. The path is refused before any directory is opened, even
    // when later names would lead back down.
    if (above > 0) return LocError::OutsideRoot;
    top_reached = names.empty();
    // A copy, because the lookup moves its handle along and gives it away, while the root's own
    // must stay open for later lookups.
    return loc_from_errno(plat_dir_copy(Access::top(root, drive), dir));
}

}  // namespace

LocError loc_resolve(LocRoot& root, const char* dos_path, LocPlace& out) {
    std::size_t length = std::strlen(dos_path);
    if (length == 0) return LocError::BadName;
    if (length > kLocPathLength) return LocError::TooLong;

    std::vector<std::string> names;
    PlatDir dir;
    bool top = false;
    // start_lookup leaves the drive alone for the host root, so a place used before would keep its
    // old one.
    out.drive = -1;
    if (LocError error = start_lookup(root, dos_path, dir, names, top, out.drive);
        error != LocError::Ok) {
        return error;
    }
    bool follow = Access::is_host(root);
    out.follow = follow;
    out.top = top;
    out.directory_only = false;
    // The path names the start directory itself, as "C:\" does. The empty name tells
    // loc_open_place_dir to hand over this handle.
    if (names.empty()) {
        out.name.clear();
        out.path.clear();
        out.dir = std::move(dir);
        return loc_from_errno(plat_file_info_at(out.dir, "", true, out.info));
    }

    std::string host_name;
    PlatFileInfo info;
    out.path.clear();
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (LocError error = find_entry(dir, names[i], follow, host_name, info);
            error != LocError::Ok) {
            return error;
        }
        // Comes before the directory test, so that a link on the way is reported as Link and not
        // as NotDirectory.
        if (LocError error = check_kind(info); error != LocError::Ok) return error;
        if (info.kind == PlatKind::Missing) return LocError::NotFound;
        if (info.kind != PlatKind::Directory) return LocError::NotDirectory;
        PlatDir next;
        if (int error = plat_dir_open_at(dir, host_name.c_str(), follow, next)) {
            return loc_from_errno(error);
        }
        dir = std::move(next);
        // The host's spelling is collected, not the caller's, so that loc_holds_current_dir can
        // compare paths exactly.
        out.path += host_name;
        out.path += '\\';
    }

    if (LocError error = find_entry(dir, names.back(), follow, host_name, info);
        error != LocError::Ok) {
        return error;
    }
    if (LocError error = check_kind(info); error != LocError::Ok) return error;
    out.directory_only = is_separator(dos_path[length - 1]);
    // A missing entry passes with its final separator; directory_only then tells the caller that a
    // directory was meant.
    if (out.directory_only && info.kind == PlatKind::File) return LocError::NotDirectory;
    out.dir = std::move(dir);
    out.name = host_name;
    out.path += host_name;
    out.info = info;
    return LocError::Ok;
}

bool loc_holds_current_dir(const LocRoot& root, const LocPlace& place) {
    if (place.drive < 0 || place.info.kind != PlatKind::Directory) return false;
    // Both are the host's names from the drive's top, joined by "\"; the top itself is "".
    const std::string& current = Access::dir(root, place.drive);
    const std::string& path = place.path;
    // An empty path is the drive's top, which is above every current directory.
    if (path.empty()) return true;
    // The character after the shared beginning must be a separator: NC holds NC\SRC but not NCX.
    return current == path ||
           (current.size() > path.size() && current.compare(0, path.size(), path) == 0 &&
            current[path.size()] == '\\');
}

LocError loc_open_place_dir(LocPlace& place, PlatDir& out) {
    if (place.info.kind == PlatKind::Missing) return LocError::NotFound;
    if (place.info.kind != PlatKind::Directory) return LocError::NotDirectory;
    if (place.name.empty()) {
        // The place gives its handle away here, so it cannot be used for another operation
        // afterwards.
        out = std::move(place.dir);
        return LocError::Ok;
    }
    return loc_from_errno(plat_dir_open_at(place.dir, place.name.c_str(), place.follow, out));
}

LocRoot& loc_host_root() {
    static LocRoot root;
    Access::host(root) = true;
    return root;
}

LocError loc_root_serve(LocRoot& root, char drive, const char* host_dir) {
    int index = drive_index(drive);
    if (index < 0 || Access::is_host(root)) return LocError::BadDrive;
    PlatDir top;
    // Opened before anything is changed, so a failure leaves a drive already served under this
    // letter as it was.
    if (int error = plat_dir_open(host_dir, top)) return loc_from_errno(error);
    Access::top(root, index) = std::move(top);
    // The old current directory was a path below the former top and need not exist below the new
    // one.
    Access::dir(root, index).clear();
    if (Access::current(root) < 0) Access::current(root) = index;
    return LocError::Ok;
}

LocError loc_root_change_drive(LocRoot& root, char drive) {
    int index = drive_index(drive);
    if (index < 0 || Access::is_host(root) || !Access::served(root, index)) {
        return LocError::BadDrive;
    }
    // Each drive keeps its own current directory, so changing back returns to where that drive
    // was.
    Access::current(root) = index;
    return LocError::Ok;
}

// Changes the directory of the drive named in the path without making that drive current: "D:\X"
// with C: current affects only D:.
LocError loc_root_change_dir(LocRoot& root, const char* dos_path) {
    if (Access::is_host(root)) return LocError::BadDrive;
    int drive = has_drive(dos_path) ? drive_index(dos_path[0]) : Access::current(root);
    if (drive < 0 || !Access::served(root, drive)) return LocError::BadDrive;

    LocPlace place;
    if (LocError error = loc_resolve(root, dos_path, place); error != LocError::Ok) return error;
    if (place.info.kind == PlatKind::Missing) return LocError::NotFound;
    if (place.info.kind != PlatKind::Directory) return LocError::NotDirectory;
    // "C:\" and the directory must fit a path buffer.
    if (place.path.size() + 3 > kLocPathLength) return LocError::TooLong;
    // Only the names are kept, not a handle: later relative lookups walk them again and fail if
    // the directory has gone meanwhile.
    Access::dir(root, drive) = place.path;
    return LocError::Ok;
}

LocError loc_root_current_dir(const LocRoot& root, char* out, std::size_t capacity) {
    if (capacity > 0) out[0] = '\0';
    int drive = Access::current(root);
    if (Access::is_host(root) || drive < 0) return LocError::BadDrive;
    const std::string& dir = Access::dir(root, drive);
    // Four more bytes hold the letter, ":", "\" and the terminating zero: "NC" needs 6. A capacity
    // of 0 is refused here too, before anything is written.
    if (dir.size() + 4 > capacity) return LocError::TooLong;
    out[0] = static_cast<char>('A' + drive);
    out[1] = ':';
    out[2] = '\\';
    std::memcpy(out + 3, dir.c_str(), dir.size() + 1);
    return LocError::Ok;
}
