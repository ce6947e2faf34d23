// SPDX-License-Identifier: Apache-2.0
#include "remote/serve_dirs.h"

#include <cctype>
#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "local/files.h"
#include "local/root.h"
#include "remote/request.h"
#include "remote/serve_answer.h"
#include "remote/served_root.h"

namespace {

// Carries out directory requests against the served root and sends one answer for each. The path's
// length is checked before the root is fetched, and local errors become the control's codes
// through cmd_serve_code. A change of directory with a drive goes through cmd_change_drive, which
// only returns a code and leaves the sending to its caller.
constexpr char kDriveSeparator = ':';
constexpr char kDirSeparator = '\\';

bool names_drive(const char* path) {
    // The first test also makes path[1] readable: an empty text stops there, and a text of one
    // character has its zero byte at index 1.
    return path[0] != '\0' && path[1] == kDriveSeparator;
}

}  // namespace

std::uint16_t cmd_answer_delete_directory(const char* path) {
    if (!path || !cmd_name_fits(path)) return cmd_serve_refuse(kCtlBadFileName);
    LocRoot* root = cmd_served_root();
    if (!root) return cmd_serve_refuse(kCtlCannotRemoveDir);
    LocError error = loc_remove_dir(*root, path);
    if (error == LocError::Ok) return link_send_ok();
    // A file where the directory should be is no directory of that name either.
    bool missing = error == LocError::NotFound || error == LocError::NotDirectory;
    // NotFound and NotDirectory give 55, TooLong gives 31, and what remains, such as a directory
    // that is not empty, gives 54.
    return cmd_serve_refuse(missing ? kCtlNoSuchDir : cmd_serve_code(error, kCtlCannotRemoveDir));
}

std::uint16_t cmd_answer_make_directory(const char* path) {
    if (!path || !cmd_name_fits(path)) return cmd_serve_refuse(kCtlBadFileName);
    LocRoot* root = cmd_served_root();
    if (!root) return cmd_serve_refuse(kCtlCannotDelete);
    if (LocError error = loc_make_dir(*root, path); error != LocError::Ok) {
        return cmd_serve_refuse(cmd_serve_code(error, kCtlCannotDelete));
    }
    return link_send_ok();
}

std::uint16_t cmd_answer_change_directory(char* path) {
    if (!path || !cmd_name_fits(path)) return cmd_serve_refuse(kCtlBadFileName);
    if (names_drive(path)) {
        // On success this has overwritten path with the new current directory; on failure its code
        // goes out in the T_ER here.
        std::uint16_t changed = cmd_change_drive(path);
        return changed != kLinkOk ? cmd_serve_refuse(changed) : link_send_ok();
    }
    // Must come before the root is asked for: an empty path is answered T_OK even when no root is
    // set.
    if (path[0] == '\0') return link_send_ok();
    LocRoot* root = cmd_served_root();
    if (!root) return cmd_serve_refuse(kCtlCannotChangeDir);
    if (LocError error = loc_root_change_dir(*root, path); error != LocError::Ok) {
        return cmd_serve_refuse(cmd_serve_code(error, kCtlCannotChangeDir));
    }
    return link_send_ok();
}

std::uint16_t cmd_change_drive(char* path) {
    LocRoot* root = cmd_served_root();
    if (!root || !path || !names_drive(path) || !cmd_name_fits(path)) return kCtlCannotChangeDir;
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // cast to unsigned char first.
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));

    // The drive's directory is changed first: when that fails nothing has changed.
    if (loc_root_change_dir(*root, path) != LocError::Ok) return kCtlCannotChangeDir;
    if (loc_root_change_drive(*root, letter) != LocError::Ok) return kCtlCannotChangeDir;

    char current[kCmdServePathSize];
    if (loc_root_current_dir(*root, current, sizeof current) == LocError::Ok) {
        std::size_t length = std::strlen(current);
        // Only a drive's top ends in the separator: "D:\" becomes "D:", while "D:\DATA" stays as
        // it is.
        if (length > 0 && current[length - 1] == kDirSeparator) current[length - 1] = '\0';
        // The text may be longer than the one it replaces ("D:" can become "D:\DATA"), so path
        // must be a buffer of kCmdServePathSize bytes and not just hold its own text.
        std::memcpy(path, current, std::strlen(current) + 1);
    }
    return kLinkOk;
}
