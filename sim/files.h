// The control's file system, kept in a host directory: each subdirectory of the root is a
// drive, deeper directories are the control's directories. "PLC:CYCLE.SYS" is
// ROOT/PLC/CYCLE.SYS and "PLC:SUB\X.NC" is ROOT/PLC/SUB/X.NC; names are matched without
// regard to case, component by component. A file whose owner-write bit is clear is
// write-protected.
//
// A name that would reach outside the root (".." or "." components, a '/' or other host
// separator, a symbolic link anywhere on the way) is a name the control cannot parse (31),
// and nothing is touched. Results are the control's error numbers (link/errors.h).
#pragma once

#include <cstdint>
#include <string>

class ControlFiles {
   public:
    explicit ControlFiles(std::string root) : root_(std::move(root)) {}

    // Finds the regular file that `name` names: 0 with its host path, 31 (cannot parse) or
    // 32 (no such file; also for a directory).
    std::uint16_t find_file(const std::string& name, std::string& host_path) const;

    bool is_protected(const std::string& host_path) const;
    // 0, or 38 when the bit cannot be changed.
    std::uint16_t set_protected(const std::string& host_path, bool write_protected) const;
    // 0; 36 for a protected file or one the host will not delete.
    std::uint16_t remove(const std::string& host_path) const;

   private:
    std::string root_;
};
