// SPDX-License-Identifier: Apache-2.0
#include "sim/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "link/errors.h"

namespace {

// Turns the control's names into host paths and works on the files found there. A name is first
// split by its text alone, then put behind the session's current directory, then checked on disk
// component by component; the operations take the host path that comes out. They do not repeat the
// checks on the directories above the entry, so a path has to come from one of the find methods
// first. The session directory is the only state that changes, and only change_directory writes
// it, once the whole name has resolved.
constexpr char kDriveSeparator = ':';
constexpr char kDirSeparator = '\\';
// Files being written are made under this prefix beside their target; listings leave them out.
constexpr char kTemporaryPrefix[] = ".zemsim-";
// Set with fchmod, so the process umask does not narrow it; the directory mode below goes through
// mkdir, where the umask does apply.
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewDirectoryMode = 0755;

bool is_control_char(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as less than 0x20; the
    // cast keeps names with such bytes acceptable.
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// A component the control accepts: not empty, not "." or "..", no host separator, no drive
// separator, no control characters.
bool valid_component(const std::string& part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
        if (c == '/' || c == kDirSeparator || c == kDriveSeparator || is_control_char(c)) {
            return false;
        }
    }
    return true;
}

// Folds only ASCII a to z, whatever the locale; other bytes must be equal. Both strings must end
// together, so "SUB" does not match "SUB2".
bool equal_ignoring_case(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// The entry of `dir` that `part` names: the exact name when it exists, else the smallest
// name that equals it without regard to case. Empty when there is none.
std::string match_entry(const std::string& dir, const std::string& part) {
    struct stat st {};
    // lstat also finds a link whose target is gone, so callers get to see the link and refuse it.
    // `part` goes into the path as it is and must have passed valid_component.
    if (::lstat((dir + "/" + part).c_str(), &st) == 0) return part;
    std::string best;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return best;
    while (dirent* e = ::readdir(d)) {
        // Taking the smallest name makes the result independent of the order readdir gives. With
        // "X.nc" and "X.NC" on disk, "x.nc" finds "X.NC", as 'N' sorts before 'n'.
        if (equal_ignoring_case(part, e->d_name) && (best.empty() || best > e->d_name)) {
            best = e->d_name;
        }
    }
    ::closedir(d);
    return best;
}

std::string parent_of(const std::string& host_path) {
    return host_path.substr(0, host_path.rfind('/'));
}

bool write_all(int fd, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, since repeating it might never end. A short
        // write just moves `done` on and the loop sends the rest.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string ControlFiles::host_path_of(const std::string& drive,
                                       const std::vector<std::string>& parts) const {
    std::string path = root_ + "/" + drive;
    for (const std::string& p : parts) path += "/" + p;
    return path;
}

// Looks at the text only, never at the disk. "PLC:SUB\X.NC" gives drive "PLC", not absolute, parts
// "SUB" and "X.NC". On false, `name` may be partly filled and must not be used.
bool ControlFiles::parse(const std::string& text, Name& name) {
    std::string path = text;
    // The first colon ends the drive; a second one stays in the path and fails valid_component
    // there.
    std::string::size_type colon = text.find(kDriveSeparator);
    name.has_drive = colon != std::string::npos;
    if (name.has_drive) {
        name.drive = text.substr(0, colon);
        path = text.substr(colon + 1);
        if (!valid_component(name.drive)) return false;
    }
    name.absolute = !path.empty() && path.front() == kDirSeparator;
    if (name.absolute) path.erase(0, 1);
    if (path.empty()) return true;
    std::string::size_type start = 0;
    while (true) {
        std::string::size_type sep = path.find(kDirSeparator, start);
        // Doubled or trailing backslashes give an empty part, which is refused: "SUB\" yields
        // "SUB" and then "".
        name.parts.push_back(path.substr(start, sep == std::string::npos ? sep : sep - start));
        if (!valid_component(name.parts.back())) return false;
        if (sep == std::string::npos) return true;
        start = sep + 1;
    }
}

std::uint16_t ControlFiles::place_of(const Name& name, Place& place) const {
    if (name.has_drive) {
        // current_dirs_ is keyed by the name on disk, so the drive's spelling has to be settled
        // before the lookup below: "plc:" and "PLC:" must share one current directory.
        place.drive = match_entry(root_, name.drive);
        if (place.drive.empty()) return kCtlNoSuchFile;
    } else if (current_drive_.empty()) {
        return kCtlBadFileName;
    } else {
        place.drive = current_drive_;
    }
    // The drive itself: a directory of the root, not a link (the current one may have gone).
    struct stat st {};
    if (::lstat((root_ + "/" + place.drive).c_str(), &st) != 0) return kCtlNoSuchFile;
    if (S_ISLNK(st.st_mode)) return kCtlBadFileName;
    if (!S_ISDIR(st.st_mode)) return kCtlNoSuchFile;
    place.parts.clear();
    if (!name.absolute) {
        // The directory comes from the drive that was named, not from the current drive. With PLC
        // at \SUB, "PLC:X.NC" gives "SUB", "X.NC", while "PLC:\X.NC" gives "X.NC" alone.
        auto it = current_dirs_.find(place.drive);
        if (it != current_dirs_.end()) place.parts = it->second;
    }
    place.parts.insert(place.parts.end(), name.parts.begin(), name.parts.end());
    return kLinkOk;
}

// Replaces each walked part with its spelling on disk, which change_directory then stores. On an
// error some parts may already be changed, but `host_path` is left alone.
std::uint16_t ControlFiles::walk(const std::string& drive, std::vector<std::string>& parts,
                                 Want want, std::string& host_path) const {
    std::string path = root_ + "/" + drive;
    if (want == Want::kParentOnly && parts.empty()) return kCtlBadFileName;
    // For kParentOnly the last part is neither looked up nor respelled; find_new_entry does that
    // itself, since the entry need not exist.
    const std::size_t walked = want == Want::kParentOnly ? parts.size() - 1 : parts.size();
    for (std::size_t i = 0; i < walked; ++i) {
        std::string entry = match_entry(path, parts[i]);
        if (entry.empty()) return kCtlNoSuchFile;
        parts[i] = entry;
        path += "/" + entry;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return kCtlNoSuchFile;
        // A link could lead anywhere on the host: the control has no such thing.
        if (S_ISLNK(st.st_mode)) return kCtlBadFileName;
        // Compared with the full count, not with `walked`, so kParentOnly never has a last part
        // and asks for directories throughout. For kFile, "SUB\X.NC" needs a directory and then a
        // regular file.
        const bool last = i + 1 == parts.size();
        const bool file_wanted = last && want == Want::kFile;
        if (file_wanted ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return kCtlNoSuchFile;
    }
    host_path = path;
    return kLinkOk;
}

std::uint16_t ControlFiles::change_directory(const std::string& path) {
    Name name;
    if (!parse(path, name)) return kCtlBadFileName;
    Place place;
    std::uint16_t result = place_of(name, place);
    std::string host;
    if (result == kLinkOk) result = walk(place.drive, place.parts, Want::kDirectory, host);
    if (result != kLinkOk) return result;
    // Reached only when the whole walk succeeded, so a failed change leaves both the drive and its
    // directory as they were. The drive gets an entry even at its top, with no parts.
    current_drive_ = place.drive;
    current_dirs_[place.drive] = place.parts;
    return kLinkOk;
}

std::string ControlFiles::current_directory() const {
    if (current_drive_.empty()) return {};
    std::string text = current_drive_ + ":";
    auto it = current_dirs_.find(current_drive_);
    if (it == current_dirs_.end() || it->second.empty()) return text + kDirSeparator;
    for (const std::string& p : it->second) text += kDirSeparator + p;
    return text;
}

std::uint16_t ControlFiles::find_file(const std::string& text, std::string& host_path) const {
    Name name;
    // "PLC:\" has no part to check, so the walk would hand back the drive's own directory as if it
    // were a file.
    if (!parse(text, name) || name.parts.empty()) return kCtlBadFileName;
    Place place;
    std::uint16_t result = place_of(name, place);
    return result != kLinkOk ? result : walk(place.drive, place.parts, Want::kFile, host_path);
}

std::uint16_t ControlFiles::find_directory(const std::string& text, std::string& host_path) const {
    Name name;
    if (!parse(text, name)) return kCtlBadFileName;
    Place place;
    std::uint16_t result = place_of(name, place);
    return result != kLinkOk ? result : walk(place.drive, place.parts, Want::kDirectory, host_path);
}

std::uint16_t ControlFiles::find_new_entry(const std::string& text, std::string& host_path,
                                           bool& exists) const {
    Name name;
    // Without a component of its own, the name would take the last part of the current directory
    // as the entry to replace.
    if (!parse(text, name) || name.parts.empty()) return kCtlBadFileName;
    Place place;
    std::uint16_t result = place_of(name, place);
    std::string dir;
    if (result == kLinkOk) result = walk(place.drive, place.parts, Want::kParentOnly, dir);
    if (result != kLinkOk) return result;
    std::string entry = match_entry(dir, place.parts.back());
    exists = !entry.empty();
    host_path = dir + "/" + (exists ? entry : place.parts.back());
    struct stat st {};
    // The walk stopped at the parent, so a link in the last place has to be caught here.
    if (exists && ::lstat(host_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return kCtlBadFileName;
    }
    return kLinkOk;
}

bool ControlFiles::is_protected(const std::string& host_path) const {
    struct stat st {};
    return ::lstat(host_path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

std::uint16_t ControlFiles::set_protected(const std::string& host_path,
                                          bool write_protected) const {
    struct stat st {};
    if (::lstat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kCtlNoSuchFile;
    // Drops the file type bits and keeps the other permissions: protecting 0664 gives 0464, and
    // clearing the protection gives 0664 again.
    mode_t mode = st.st_mode & 07777;
    mode = write_protected ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
    return ::chmod(host_path.c_str(), mode) == 0 ? kLinkOk : kCtlAttributeNotAllowed;
}

std::uint16_t ControlFiles::remove(const std::string& host_path) const {
    // The host's unlink asks for write permission on the directory, not on the file, so it would
    // delete a protected file.
    if (is_protected(host_path)) return kCtlCannotDelete;
    return ::unlink(host_path.c_str()) == 0 ? kLinkOk : kCtlCannotDelete;
}

std::uint16_t ControlFiles::write_file(const std::string& host_path,
                                       const std::vector<std::uint8_t>& data,
                                       std::uint16_t refused) const {
    struct stat st {};
    mode_t mode = kNewFileMode;
    if (::lstat(host_path.c_str(), &st) == 0) {
        // The rename below would replace a read-only file without complaint, so protection is
        // checked first. Links and directories are refused here too.
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return refused;
        mode = st.st_mode & 07777;
    }
    // In the target's own directory, so that the rename stays within one file system and swaps the
    // contents in one step.
    std::string temporary = parent_of(host_path) + "/" + kTemporaryPrefix + "XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return refused;
    // mkstemp makes the file with mode 0600; fchmod gives it the old file's mode, or the default
    // for a new one.
    const bool written = write_all(fd, data) && ::fchmod(fd, mode) == 0;
    // close comes first so that the descriptor is released on every path; its own failure also
    // counts, as it can report a late write error.
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), host_path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return refused;
    }
    return kLinkOk;
}

std::uint16_t ControlFiles::read_file(const std::string& host_path, std::vector<std::uint8_t>& data,
                                      std::uint16_t refused) const {
    // O_NOFOLLOW makes the open fail if the last component is a link. `data` is cleared only after
    // a successful open, but a later read error leaves the part read so far.
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return refused;
    data.clear();
    std::uint8_t chunk[4096];
    while (true) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return refused;
        }
        if (n == 0) break;
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    return kLinkOk;
}

std::uint16_t ControlFiles::rename(const std::string& from, const std::string& to,
                                   std::uint16_t refused) const {
    struct stat source {
    }, target{};
    if (::lstat(from.c_str(), &source) != 0) return refused;
    if (::lstat(to.c_str(), &target) == 0) {
        // Same device and inode mean one and the same file, so nothing would be replaced and its
        // protection does not matter.
        const bool same = source.st_dev == target.st_dev && source.st_ino == target.st_ino;
        if (!same && (!S_ISREG(target.st_mode) || !S_ISREG(source.st_mode) ||
                      (target.st_mode & S_IWUSR) == 0)) {
            return refused;
        }
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? kLinkOk : refused;
}

std::uint16_t ControlFiles::make_directory(const std::string& host_path,
                                           std::uint16_t refused) const {
    return ::mkdir(host_path.c_str(), kNewDirectoryMode) == 0 ? kLinkOk : refused;
}

std::uint16_t ControlFiles::remove_directory(const std::string& host_path,
                                             std::uint16_t refused) const {
    for (const auto& [drive, parts] : current_dirs_) {
        const std::string current = host_path_of(drive, parts);
        // The added "/" keeps the match to whole components: a current directory PLC/SUB2 does not
        // block removing PLC/SUB, but PLC/SUB/X does.
        if (current == host_path || current.rfind(host_path + "/", 0) == 0) return refused;
    }
    return ::rmdir(host_path.c_str()) == 0 ? kLinkOk : refused;
}

bool ControlFiles::list(const std::string& host_dir, std::vector<SimDirEntry>& entries) const {
    DIR* d = ::opendir(host_dir.c_str());
    if (d == nullptr) return false;
    entries.clear();
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name.rfind(kTemporaryPrefix, 0) == 0) continue;
        SimDirEntry entry;
        // An entry that vanishes between readdir and lstat is skipped like a link, without failing
        // the listing.
        if (describe(host_dir + "/" + name, entry)) entries.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const SimDirEntry& a, const SimDirEntry& b) { return a.name < b.name; });
    return true;
}

bool ControlFiles::describe(const std::string& host_path, SimDirEntry& entry) const {
    struct stat st {};
    if (::lstat(host_path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    entry.name = host_path.substr(host_path.rfind('/') + 1);
    entry.directory = S_ISDIR(st.st_mode);
    entry.size = entry.directory ? 0 : static_cast<std::uint64_t>(st.st_size);
    entry.modified = static_cast<std::int64_t>(st.st_mtime);
    // Directories are never shown as protected, and their size is given as 0.
    entry.write_protected = !entry.directory && (st.st_mode & S_IWUSR) == 0;
    return true;
}
