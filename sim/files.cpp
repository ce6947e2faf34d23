#include "sim/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "link/errors.h"

namespace {

constexpr char kDriveSeparator = ':';
constexpr char kDirSeparator = '\\';

bool is_control_char(char c) {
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

// "DRIVE:DIR\NAME" into {"DRIVE", "DIR", "NAME"}; one backslash may lead the path (the
// drive's top directory). False for a name without a drive or with an invalid component.
bool split_name(const std::string& name, std::vector<std::string>& parts) {
    std::string::size_type colon = name.find(kDriveSeparator);
    if (colon == std::string::npos) return false;
    parts.push_back(name.substr(0, colon));
    std::string path = name.substr(colon + 1);
    if (!path.empty() && path.front() == kDirSeparator) path.erase(0, 1);
    std::string::size_type start = 0;
    while (true) {
        std::string::size_type sep = path.find(kDirSeparator, start);
        parts.push_back(path.substr(start, sep == std::string::npos ? sep : sep - start));
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    for (const std::string& part : parts) {
        if (!valid_component(part)) return false;
    }
    return true;
}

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
    if (::lstat((dir + "/" + part).c_str(), &st) == 0) return part;
    std::string best;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return best;
    while (dirent* e = ::readdir(d)) {
        if (equal_ignoring_case(part, e->d_name) && (best.empty() || best > e->d_name)) {
            best = e->d_name;
        }
    }
    ::closedir(d);
    return best;
}

}  // namespace

std::uint16_t ControlFiles::find_file(const std::string& name, std::string& host_path) const {
    std::vector<std::string> parts;
    if (!split_name(name, parts)) return kCtlBadFileName;
    std::string path = root_;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string entry = match_entry(path, parts[i]);
        if (entry.empty()) return kCtlNoSuchFile;
        path += "/" + entry;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return kCtlNoSuchFile;
        // A link could lead anywhere on the host: the control has no such thing.
        if (S_ISLNK(st.st_mode)) return kCtlBadFileName;
        const bool last = i + 1 == parts.size();
        if (!last && !S_ISDIR(st.st_mode)) return kCtlNoSuchFile;
        if (last && !S_ISREG(st.st_mode)) return kCtlNoSuchFile;
    }
    host_path = path;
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
    mode_t mode = st.st_mode & 07777;
    mode = write_protected ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
    return ::chmod(host_path.c_str(), mode) == 0 ? kLinkOk : kCtlAttributeNotAllowed;
}

std::uint16_t ControlFiles::remove(const std::string& host_path) const {
    if (is_protected(host_path)) return kCtlCannotDelete;
    return ::unlink(host_path.c_str()) == 0 ? kLinkOk : kCtlCannotDelete;
}
