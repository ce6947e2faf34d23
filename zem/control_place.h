// SPDX-License-Identifier: Apache-2.0
// Where the control stands: its current drive and directory, and the current directory of
// every other drive a command goes to. R_DR lists only the current directory, so a command
// that lists elsewhere (ls DIR, backup) changes directories to do its work; this puts the
// control back as it found it afterwards, each drive's own current directory included.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zem/listing.h"

class ZemControlPlace {
   public:
    // Reads the control's drive information: where it stands and its attribute names, read
    // until two readings agree. Returns 0. Errors: those of cmd_read_drive_info;
    // kLinkFormatError when no two of kZemAgreedReadings readings agreed.
    std::uint16_t remember();

    // Makes `directory` the control's current one. For a directory on another drive, that
    // drive's current directory is read first, to be put back. Returns 0.
    // Errors: those of cmd_change_directory and remember().
    std::uint16_t change_to(const std::string& directory);

    // Puts every drive gone to back to its directory, then the drive and directory of the
    // start. Returns 0. Errors: the first failure of cmd_change_directory (the others are
    // still tried).
    std::uint16_t restore();

    // The drive and directory at the start ("PLC:\"; empty while no drive was current).
    const std::string& start() const { return start_; }
    // The drive of the start, upper-cased, without its colon ("PLC"); empty for none.
    std::string start_drive() const;
    const ZemAttributeNames& attribute_names() const { return names_; }

   private:
    std::uint16_t read_place(std::string& place, ZemAttributeNames* names);

    std::string start_;
    std::vector<std::pair<std::string, std::string>> visited_;  // drive, its directory
    ZemAttributeNames names_ = zem_default_attribute_names();
};

// The drive a control path names, upper-cased, without its colon ("NC" for "nc:\OLD"); empty
// for a path without one.
std::string zem_drive_of(const std::string& path);
