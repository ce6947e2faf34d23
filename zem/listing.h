// SPDX-License-Identifier: Apache-2.0
// The control's directory as the listing commands show it (ls, backup): its entries read into
// plain records, their attribute bits named by the control's own attribute-name table, their
// times as ISO 8601 local time, and JSON for scripts (nlohmann-json).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ZemEntry {
    std::string name;  // as the control sent it
    std::uint32_t size = 0;
    std::uint16_t date = 0;  // DOS date and time words, local time; 0 when not known
    std::uint16_t time = 0;
    std::uint32_t attributes = 0;
    bool directory() const;
};
bool operator==(const ZemEntry& a, const ZemEntry& b);

// The control's names of its attribute bits, slot i naming bit i ("R" for bit 0, "D" for bit
// 4 on most controls); empty slots have no name.
using ZemAttributeNames = std::array<std::string, 32>;

// The names the PC's own drives use (R, H, S, D, A in their DOS bit places), for a control
// whose drive information cannot be had.
ZemAttributeNames zem_default_attribute_names();

// Takes the control's 128-byte attribute-name table (32 slots of 4 bytes, each padded with
// zero bytes). Errors: none.
ZemAttributeNames zem_attribute_names(const std::uint8_t* table);

// The names of the bits set in `attributes`, joined by ","; a set bit without a name as
// "0x<bit>". Empty when no bit is set.
std::string zem_attribute_text(std::uint32_t attributes, const ZemAttributeNames& names);

// "2024-03-05T14:07:09" from DOS date and time words; empty for date 0.
std::string zem_iso_time(std::uint16_t date, std::uint16_t time);

// An entry as one line of JSON, for scripts: {"name":...,"size":...,"mtime":"2024-03-05T14:07:09"
// or null,"attributes":"R,D","dir":true}; the name from the control's ISO 8859-1 to UTF-8.
std::string zem_entry_json(const ZemEntry& entry, const ZemAttributeNames& names);

// How often a listing or the drive information is read at most until two readings agree.
constexpr int kZemAgreedReadings = 4;

// Reads the control's current directory into `entries` once (in the order the listing gives
// them, directories first), for showing it. Returns 0. Errors: those of cmd_read_directory;
// entries read before a failure are in `entries`.
std::uint16_t zem_read_current_directory_once(std::vector<ZemEntry>& entries);

// The same for the commands that act on the listing (a transfer checks its size against it,
// a backup fetches the names it gives). The block check cannot see a lost zero byte, and an
// entry's fields are mostly zero bytes: one lost shifts the name ("F180.BIN" comes as
// "180.BIN") or changes the size, and the reply's length still fits. So the directory is
// read until two readings in a row agree, at most kZemAgreedReadings times. Returns 0.
// Errors: those of cmd_read_directory; kLinkFormatError when no two readings agreed (a
// failure of the line, worth a retry).
std::uint16_t zem_read_current_directory(std::vector<ZemEntry>& entries);

// Lists the control's directory `directory` ("" the current one, "NC:" a drive's current one,
// "PLC:\SUB\" or "PLC:\SUB" another one): goes there, reads it and puts the control back
// where it stood (zem/control_place.h). Returns 0, also when only the way back was refused
// (the entries are read). Errors: those of ZemControlPlace on the way there (a refused C_DC:
// the control's code), a failure of the line on the way back, and those of
// zem_read_current_directory.
std::uint16_t zem_list_control_directory(const std::string& directory,
                                         std::vector<ZemEntry>& entries);

// The same with the directory read once (zem_read_current_directory_once), for a caller that
// only looks for what it expects and reads again when it does not find it.
std::uint16_t zem_list_control_directory_once(const std::string& directory,
                                              std::vector<ZemEntry>& entries);

// The entry of `entries` named `name` (the control's letters compared without regard to the
// case of A to Z), or null.
const ZemEntry* zem_find_entry(const std::vector<ZemEntry>& entries, const std::string& name);
