// SPDX-License-Identifier: Apache-2.0
// Listings: the control's directory (ls) and its drive information (df).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/errors.h"
#include "remote/drive_info.h"
#include "tool/control_text.h"
#include "tool/login.h"
#include "zem/commands.h"
#include "zem/control_path.h"
#include "zem/control_place.h"
#include "zem/listing.h"
#include "zem/progress.h"
#include "zem/run.h"

namespace {

using Json = nlohmann::ordered_json;

// A text of the control for the terminal (tool/control_text.h).
std::string shown(const std::string& text) {
    return tool_control_text(text);
}

// `text` padded with spaces to `width` characters (UTF-8 counted by characters).
std::string padded(const std::string& text, std::size_t width) {
    std::size_t characters = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character counts
        // once, at its first byte: "Ä" is C3 84, where C3 counts and 84 does not.
        if ((c & 0xC0) != 0x80) ++characters;
    }
    // A text at or over the width comes back whole, never cut; the test also keeps the unsigned
    // subtraction from wrapping round to a huge count.
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

void print_entry(const ZemEntry& entry, const ZemAttributeNames& names, bool json) {
    if (json) {
        std::printf("%s\n", zem_entry_json(entry, names).c_str());
        return;
    }
    std::string time = zem_iso_time(entry.date, entry.time);
    std::string attributes = shown(zem_attribute_text(entry.attributes, names));
    // The name is padded beforehand because a printf width counts bytes, which would shift the
    // columns after a name with an umlaut.
    std::printf("%s %10lu  %-19s  %s\n", padded(shown(entry.name), 20).c_str(),
                static_cast<unsigned long>(entry.size), time.empty() ? "-" : time.c_str(),
                attributes.c_str());
}

// The buffers that cmd_read_drive_info fills for df, all zero until then.
struct DriveInfo {
    std::uint32_t free_bytes = 0;
    char path[kCmdDrivePathSize] = {};
    std::uint8_t attr_names[kCmdAttrNameTableSize] = {};
    std::uint8_t description[kCmdDriveDescriptionSize] = {};
};

// ls: the control's current directory, or another one gone to and come back from.
class ListCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        zem_take_control_paths(app.add_option(
            "DIR", directory_, "a directory of the control to list (the current one without it)"));
        app.add_flag("--json", json_, "one JSON object per line, for scripts");
    }
    std::uint16_t run(ZemRun& run) override;

   private:
    std::string directory_;  // "" for the current one
    bool json_ = false;
};

std::uint16_t ListCommand::run(ZemRun&) {
    // The drive information names the attribute bits and tells where to come back to.
    ZemControlPlace place;
    // A failure here ends the command only when a directory was named, since there would be no
    // known place to return to; a plain ls still tries its listing.
    std::uint16_t known = place.remember();
    const bool elsewhere = !directory_.empty();
    if (elsewhere) {
        if (known != kLinkOk) return known;
        std::uint16_t result = place.change_to(zem_control_directory(directory_));
        if (result != kLinkOk) {
            // Even after a refused change the old directory is set again, unless the session is
            // over. The caller gets the refusal, whatever the restore returns.
            if (!tool_session_over(result)) place.restore();
            return result;
        }
    }
    zem_progress_start(elsewhere ? "ls " + directory_ : "ls", "entries", 0);
    std::vector<ZemEntry> entries;
    std::uint16_t result = zem_read_current_directory_once(entries);
    zem_progress_finish();
    // The way back is taken after a failed listing too, so that the control is not left in the
    // other directory.
    if (elsewhere && !tool_session_over(result)) {
        std::uint16_t back = place.restore();
        // The first failure wins: a restore error is returned only if the listing itself
        // succeeded, and then no entries are printed.
        if (result == kLinkOk) result = back;
    }
    if (result != kLinkOk) return result;
    for (const ZemEntry& entry : entries) print_entry(entry, place.attribute_names(), json_);
    return kLinkOk;
}

// df: the drive information.
class DriveInfoCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_flag("--json", json_, "one JSON object, for scripts");
    }
    std::uint16_t run(ZemRun& run) override;

   private:
    bool json_ = false;
};

std::uint16_t DriveInfoCommand::run(ZemRun&) {
    DriveInfo info;
    std::uint16_t result =
        cmd_read_drive_info(info.free_bytes, info.path, info.attr_names, info.description);
    if (result != kLinkOk) return result;
    ZemAttributeNames names = zem_attribute_names(info.attr_names);
    if (json_) {
        Json attributes = Json::array();
        for (const std::string& name : names) {
            // Bits without a name are left out, so an index in this array is not a bit number:
            // names "A", "", "B" give ["A","B"].
            if (!name.empty()) attributes.push_back(tool_latin1_to_utf8(name));
        }
        // The path ends at its first zero or at the end of the buffer, whichever comes first.
        Json object{{"free", info.free_bytes},
                    {"directory", tool_latin1_to_utf8(std::string(
                                      info.path, strnlen(info.path, sizeof info.path)))},
                    {"attributes", attributes}};
        // Indent -1 keeps the object on one line, and the replace handler puts U+FFFD for invalid
        // UTF-8 where the default would throw.
        std::printf("%s\n", object.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
        return kLinkOk;
    }
    // The cast makes the argument match %lu whatever type std::uint32_t is on the platform.
    std::printf("free %lu\ndirectory %s\nattributes", static_cast<unsigned long>(info.free_bytes),
                shown(info.path).c_str());
    for (std::size_t bit = 0; bit < names.size(); ++bit) {
        if (!names[bit].empty()) std::printf(" %s", shown(names[bit]).c_str());
    }
    std::printf("\n");
    return kLinkOk;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_ls() {
    return std::make_unique<ListCommand>();
}

std::unique_ptr<ZemCommand> zem_new_df() {
    return std::make_unique<DriveInfoCommand>();
}
