// SPDX-License-Identifier: Apache-2.0
// The control's file system, kept in a host directory: each subdirectory of the root is a
// drive, deeper directories are the control's directories. "PLC:CYCLE.SYS" is
// ROOT/PLC/CYCLE.SYS and "PLC:SUB\X.NC" is ROOT/PLC/SUB/X.NC; names are matched without
// regard to case, component by component (the exact name wins, else the smallest of the
// names that match). A file whose owner-write bit is clear is write-protected: it cannot be
// deleted, overwritten or replaced by a rename, whatever the host would allow.
//
// The session directory: once a drive is current (--drive, or a change of directory), names
// without a drive are on that drive, and every drive has a current directory of its own that
// names without a leading backslash start from, as on the control. Until then a name without
// a drive cannot be parsed.
//
// A name that would reach outside the root (".." or "." components, a '/' or other host
// separator, a control character, a second ':', a symbolic link anywhere on the way) is a name
// the control cannot parse (31), and nothing is touched. Results are the control's error
// numbers (link/errors.h); the operations that can be refused take the code that their
// request defines for that.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SimDirEntry {
    std::string name;  // as on disk
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970-01-01 00:00 UTC
    bool directory = false;
    bool write_protected = false;
};

class ControlFiles {
   public:
    explicit ControlFiles(std::string root) : root_(std::move(root)) {}

    // The host directory that holds the drives.
    const std::string& root() const { return root_; }

    // ---- the session directory ----
    // Makes `path` current: "PLC:" makes drive PLC current with its own current directory;
    // "PLC:\SUB", "\SUB" and "SUB" change the directory too. Errors: 31 a name that cannot be
    // parsed; 32 no such drive or directory.
    std::uint16_t change_directory(const std::string& path);
    // "PLC:\SUB" with the names as on disk; empty while no drive is current.
    std::string current_directory() const;

    // ---- names ----
    // The regular file that `name` names. Errors: 31; 32 no such file (also for a directory).
    std::uint16_t find_file(const std::string& name, std::string& host_path) const;
    // The directory that `name` names; "PLC:" and an empty name stand for the current
    // directory of the drive, "PLC:\" for its top. Errors: 31; 32 no such directory.
    std::uint16_t find_directory(const std::string& name, std::string& host_path) const;
    // An entry to make or replace: the directory it goes in must exist. `exists` tells whether
    // an entry matches (its host path is returned, whatever it is); else the host path has the
    // last component as written. Errors: 31; 32 the directory it goes in does not exist.
    std::uint16_t find_new_entry(const std::string& name, std::string& host_path,
                                 bool& exists) const;

    // ---- the control's rules on a resolved host path ----
    bool is_protected(const std::string& host_path) const;
    // Errors: 32 not a regular file; 38 the bit cannot be changed.
    std::uint16_t set_protected(const std::string& host_path, bool write_protected) const;
    // Errors: 36 a protected file, or one the host will not delete.
    std::uint16_t remove(const std::string& host_path) const;
    // Creates or replaces the file with `data`: written beside it and renamed into place, so
    // the old contents stay whole until the new ones are complete. Errors: `refused` for a
    // protected file, a directory, or a write the host refuses.
    std::uint16_t write_file(const std::string& host_path, const std::vector<std::uint8_t>& data,
                             std::uint16_t refused) const;
    // Errors: `refused` when the file cannot be read.
    std::uint16_t read_file(const std::string& host_path, std::vector<std::uint8_t>& data,
                            std::uint16_t refused) const;
    // Renames `from` to `to` (a host path from find_new_entry). An unprotected file there is
    // replaced. Errors: `refused` for a protected file or a directory there, or a rename the
    // host refuses.
    std::uint16_t rename(const std::string& from, const std::string& to,
                         std::uint16_t refused) const;
    // Errors: `refused` when the entry exists or the host will not make it.
    std::uint16_t make_directory(const std::string& host_path, std::uint16_t refused) const;
    // Removes an empty directory that is no drive's current directory (nor holds one).
    // Errors: `refused` otherwise.
    std::uint16_t remove_directory(const std::string& host_path, std::uint16_t refused) const;
    // The files and directories in a directory, sorted by name. Links and other host objects
    // are left out: the control has none. False when the directory cannot be read.
    bool list(const std::string& host_dir, std::vector<SimDirEntry>& entries) const;
    // One file or directory as a listing shows it. False for anything else (a link, a FIFO)
    // and when it cannot be looked at.
    bool describe(const std::string& host_path, SimDirEntry& entry) const;

   private:
    struct Name {
        bool has_drive = false;
        std::string drive;
        bool absolute = false;  // starts at the top of the drive
        std::vector<std::string> parts;
    };
    struct Place {
        std::string drive;               // as on disk
        std::vector<std::string> parts;  // directories below the drive, as on disk
    };
    enum class Want { kFile, kDirectory, kParentOnly };

    // "DRIVE:\DIR\NAME", "\DIR\NAME" or "DIR\NAME" into its pieces; false when a piece is
    // not a valid component. The path after the drive may be empty ("PLC:", "PLC:\").
    static bool parse(const std::string& text, Name& name);
    // The drive and the components below it that a name stands for, the session directory
    // put in front of a relative one. Errors: 31; 32 no such drive.
    std::uint16_t place_of(const Name& name, Place& place) const;
    // Walks the components on disk; the last one must be of the kind wanted (all but the last
    // for kParentOnly). Errors: 31; 32.
    std::uint16_t walk(const std::string& drive, std::vector<std::string>& parts, Want want,
                       std::string& host_path) const;
    std::string host_path_of(const std::string& drive, const std::vector<std::string>& parts) const;

    std::string root_;
    std::string current_drive_;
    std::map<std::string, std::vector<std::string>> current_dirs_;  // per drive, as on disk
};
