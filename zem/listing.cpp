// SPDX-License-Identifier: Apache-2.0
#include "zem/listing.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "link/errors.h"
#include "local/dir_list.h"
#include "remote/directory.h"
#include "tool/control_text.h"
#include "tool/login.h"
#include "zem/control_path.h"
#include "zem/control_place.h"

namespace {
// Reads the control's directory into records and turns these into text and JSON. The two listing
// functions differ only in the reader they hand to list_directory, which goes to the directory,
// reads it and goes back. Both readers pass through the library's one remote list and empty it, so
// nothing else may be kept there meanwhile.
constexpr std::size_t kSlotSize = 4;
constexpr std::size_t kSlots = 32;
}  // namespace

bool ZemEntry::directory() const {
    return (attributes & kLocAttrDirectory) != 0;
}

ZemAttributeNames zem_default_attribute_names() {
    ZemAttributeNames names;
    names[0] = "R";
    names[1] = "H";
    names[2] = "S";
    // Slot 3 stays empty, so with these names bit 3 comes out as 0x8.
    names[4] = "D";
    names[5] = "A";
    return names;
}

ZemAttributeNames zem_attribute_names(const std::uint8_t* table) {
    ZemAttributeNames names;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const char* name = reinterpret_cast<const char*>(table + slot * kSlotSize);
        // A name that fills its four bytes has no zero after it; the bound keeps it from running
        // on into the next slot.
        names[slot] = std::string(name, strnlen(name, kSlotSize));
    }
    return names;
}

std::string zem_attribute_text(std::uint32_t attributes, const ZemAttributeNames& names) {
    std::string text;
    for (std::size_t bit = 0; bit < kSlots; ++bit) {
        // Goes up from the lowest bit: 0x11 with the default names gives R,D.
        if ((attributes & (std::uint32_t{1} << bit)) == 0) continue;
        if (!text.empty()) text += ",";
        if (!names[bit].empty()) {
            text += names[bit];
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "0x%lx", 1ul << bit);
            text += number;
        }
    }
    return text;
}

std::string zem_iso_time(std::uint16_t date, std::uint16_t time) {
    if (date == 0) return "";
    char text[32];
    // Date 0x5865 holds 44, 3 and 5, which is 2024-03-05; time 0x70E4 holds 14, 7 and 4, and the 4
    // counts two-second steps: 14:07:08.
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980u + (date >> 9),
                  (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu,
                  (time & 0x1Fu) * 2u);
    return text;
}

std::string zem_entry_json(const ZemEntry& entry, const ZemAttributeNames& names) {
    using Json = nlohmann::ordered_json;
    std::string time = zem_iso_time(entry.date, entry.time);
    Json line{{"name", tool_latin1_to_utf8(entry.name)},
              {"size", entry.size},
              {"mtime", time.empty() ? Json() : Json(time)},
              {"attributes", tool_latin1_to_utf8(zem_attribute_text(entry.attributes, names))},
              {"dir", entry.directory()}};
    // Bytes that are not valid UTF-8 are replaced, where the default handler would throw; indent
    // -1 keeps the object on one line.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool operator==(const ZemEntry& a, const ZemEntry& b) {
    return a.name == b.name && a.size == b.size && a.date == b.date && a.time == b.time &&
           a.attributes == b.attributes;
}

std::uint16_t zem_read_current_directory_once(std::vector<ZemEntry>& entries) {
    loc_dir_free(LocDirList::Remote);
    std::uint16_t count = 0;
    std::uint32_t total = 0;
    std::uint16_t result = cmd_read_directory(count, total, false);
    // Copied even when the read failed, and appended: the caller empties entries first. The nodes
    // are freed below, so nothing may keep a pointer to one.
    for (const DirEntry* e = loc_dir_first(LocDirList::Remote); e; e = e->next) {
        ZemEntry entry;
        entry.name = e->name;
        entry.size = e->size;
        entry.date = e->date;
        entry.time = e->time;
        entry.attributes = e->attributes;
        entries.push_back(entry);
    }
    loc_dir_free(LocDirList::Remote);
    return result;
}

std::uint16_t zem_read_current_directory(std::vector<ZemEntry>& entries) {
    std::vector<ZemEntry> last;
    for (int reading = 0; reading < kZemAgreedReadings; ++reading) {
        entries.clear();
        std::uint16_t result = zem_read_current_directory_once(entries);
        if (result != kLinkOk) return result;
        // Without the check on reading, an empty first listing would match the still empty last.
        // Readings A, B, B succeed at the third; A, B, A, B fail.
        if (reading > 0 && entries == last) return kLinkOk;
        last.swap(entries);
    }
    entries.clear();
    return kLinkFormatError;
}

namespace {

std::uint16_t list_directory(const std::string& directory, std::vector<ZemEntry>& entries,
                             std::uint16_t (*read)(std::vector<ZemEntry>&)) {
    entries.clear();
    // The current directory needs no move, so no place is remembered and nothing has to be put
    // back.
    if (directory.empty()) return read(entries);
    ZemControlPlace place;
    std::uint16_t result = place.remember();
    if (result == kLinkOk) result = place.change_to(zem_control_directory(directory));
    if (result == kLinkOk) result = read(entries);
    // Also done after a refused change, as the drive may have been switched before the directory
    // was refused. Once the session is over, no way back is tried.
    if (!tool_session_over(result)) {
        std::uint16_t back = place.restore();
        // The entries stand even when the way back is refused: the drive information it was
        // remembered from can come damaged in a way the block check cannot see and name a
        // place that is not there. The callers compare sizes against these entries, so a
        // refused way back must not cost them the listing; a failure of the line does.
        if (result == kLinkOk && tool_session_over(back)) result = back;
    }
    return result;
}

}  // namespace

std::uint16_t zem_list_control_directory(const std::string& directory,
                                         std::vector<ZemEntry>& entries) {
    return list_directory(directory, entries, zem_read_current_directory);
}

std::uint16_t zem_list_control_directory_once(const std::string& directory,
                                              std::vector<ZemEntry>& entries) {
    return list_directory(directory, entries, zem_read_current_directory_once);
}

const ZemEntry* zem_find_entry(const std::vector<ZemEntry>& entries, const std::string& name) {
    for (const ZemEntry& entry : entries) {
        // The first match wins, and the pointer is good only until the caller changes the vector.
        if (strcasecmp(entry.name.c_str(), name.c_str()) == 0) return &entry;
    }
    return nullptr;
}
