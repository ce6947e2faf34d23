// Listings: the control's directory (ls) and its drive information (df).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "display/display.h"
#include "link/errors.h"
#include "remote/drive_info.h"
#include "tool/session.h"
#include "zem/commands.h"
#include "zem/control_place.h"
#include "zem/listing.h"
#include "zem/progress.h"
#include "zem/run.h"

namespace {

// A text of the control for the terminal: its code page as UTF-8, no control characters.
std::string shown(const std::string& text) {
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(txt_to_utf8(text.c_str(), out.data(), out.size()));
    return out;
}

void print_entry(const ZemEntry& entry, const ZemAttributeNames& names, bool json) {
    std::string time = zem_iso_time(entry.date, entry.time);
    std::string attributes = zem_attribute_text(entry.attributes, names);
    if (json) {
        std::printf("{\"name\":%s,\"size\":%lu,\"mtime\":%s,\"attributes\":%s,\"dir\":%s}\n",
                    zem_json_string(entry.name).c_str(), static_cast<unsigned long>(entry.size),
                    time.empty() ? "null" : ("\"" + time + "\"").c_str(),
                    zem_json_string(attributes).c_str(), entry.directory() ? "true" : "false");
        return;
    }
    std::printf("%-20s %10lu  %-19s  %s\n", shown(entry.name).c_str(),
                static_cast<unsigned long>(entry.size), time.empty() ? "-" : time.c_str(),
                attributes.c_str());
}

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
        app.add_option("DIR", directory_,
                       "a directory of the control to list (the current one without it)");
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
    std::uint16_t known = place.remember();
    const bool elsewhere = !directory_.empty();
    if (elsewhere) {
        if (known != kLinkOk) return known;
        std::uint16_t result = place.change_to(directory_);
        if (result != kLinkOk) {
            if (!tool_session_over(result)) place.restore();
            return result;
        }
    }
    zem_progress_start(elsewhere ? "ls " + directory_ : "ls", "entries", 0);
    std::vector<ZemEntry> entries;
    std::uint16_t result = zem_read_current_directory(entries);
    zem_progress_finish();
    if (elsewhere && !tool_session_over(result)) {
        std::uint16_t back = place.restore();
        if (result == kLinkOk) result = back;
    }
    if (result != kLinkOk) return result;
    for (const ZemEntry& entry : entries) print_entry(entry, place.attribute_names(), json_);
    return kLinkOk;
}

// df: the drive information.
class DriveInfoCommand final : public ZemCommand {
   public:
    void add_options(CLI::App&) override {}
    std::uint16_t run(ZemRun& run) override;
};

std::uint16_t DriveInfoCommand::run(ZemRun&) {
    DriveInfo info;
    std::uint16_t result =
        cmd_read_drive_info(info.free_bytes, info.path, info.attr_names, info.description);
    if (result != kLinkOk) return result;
    ZemAttributeNames names = zem_attribute_names(info.attr_names);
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
