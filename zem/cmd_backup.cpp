// A backup of the whole control: every drive named (the control's current one, and those given
// with --drive) walked directory by directory, each file fetched as binary into the backup
// directory as a tree (DIR/PLC/SUB/X.NC for PLC:\SUB\X.NC), and a manifest of what came. A
// file that fails is named on standard error and the backup goes on; the exit code says
// whether all came.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "link/errors.h"
#include "remote/file_manage.h"
#include "remote/file_transfer.h"
#include "tool/session.h"
#include "zem/commands.h"
#include "zem/control_place.h"
#include "zem/listing.h"
#include "zem/local_place.h"
#include "zem/progress.h"
#include "zem/run.h"

namespace fs = std::filesystem;

namespace {

constexpr char kManifest[] = "MANIFEST.tsv";
constexpr char kManifestBeingWritten[] = ".MANIFEST.tsv.part";

std::string utf8(const std::string& text) {
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(txt_to_utf8(text.c_str(), out.data(), out.size()));
    return out;
}

// A name the control listed that can be a name on the PC below the backup directory: not
// empty, no "." or "..", no separator and no control character. Another could lead the file
// out of the backup directory.
bool usable_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// What the backup's command line asked for.
struct BackupOptions {
    std::string directory;            // the local directory the backup goes into
    std::vector<std::string> drives;  // the drives besides the control's current one
    bool force = false;               // replace local files of the same names
};

struct Backup {
    ZemRun& run;
    const BackupOptions& options;
    ZemControlPlace& place;
    std::vector<std::string> manifest;

    void note(const std::string& remote, const ZemEntry& entry) {
        manifest.push_back(utf8(remote) + "\t" + std::to_string(entry.size) + "\t" +
                           zem_iso_time(entry.date, entry.time) + "\t" +
                           zem_attribute_text(entry.attributes, place.attribute_names()));
    }

    // A refusal of the control is named and the backup goes on; a failure of the line, or
    // a transfer broken off by a stop, ends it (returned).
    std::uint16_t take(const std::string& item, std::uint16_t result) {
        if (result == kLinkOk) return kLinkOk;
        if (tool_session_over(result) || result == kPcTransmissionBroken) return result;
        run.report_item(item, result);
        return kLinkOk;
    }

    // Backs up the control's directory `remote` ("PLC:\" or "PLC:\SUB") into `local`. The
    // top of a drive is gone to through the place, which puts the drive back afterwards.
    std::uint16_t walk(const std::string& remote, const fs::path& local, bool top) {
        std::uint16_t changed =
            top ? place.change_to(remote) : cmd_change_directory(remote.c_str());
        std::uint16_t result = take(remote, changed);
        if (result != kLinkOk) return result;
        std::vector<ZemEntry> entries;
        std::uint16_t listed = zem_read_current_directory(entries);
        if (listed != kLinkOk) return take(remote, listed);
        std::error_code error;
        fs::create_directories(local, error);
        if (error) {
            run.report_text(local.string() + ": " + error.message());
            return kZemReported;
        }
        std::string prefix = remote.back() == '\\' ? remote : remote + "\\";
        std::vector<ZemEntry> directories;
        for (const ZemEntry& entry : entries) {
            if (entry.name == "." || entry.name == "..") continue;
            std::string name = prefix + entry.name;
            if (!usable_name(entry.name)) {
                run.report_item(utf8(name), "a name that cannot be stored on the PC; left out");
                continue;
            }
            if (entry.directory()) {
                directories.push_back(entry);
                continue;
            }
            if (run.stop_requested()) return kLinkOk;
            zem_progress_start("backup " + name, "bytes", entry.size);
            std::string target = (local / entry.name).string();
            if (!options.force && zem_local_exists(target)) {
                run.report_item(utf8(name), kCtlExists);  // nothing fetched in vain
                continue;
            }
            std::uint16_t fetched = zem_fetch_file(name, target, options.force, kCmdTransferBinary);
            zem_progress_finish();
            if (fetched == kLinkOk) note(name, entry);
            result = take(name, fetched);
            if (result != kLinkOk) return result;
        }
        for (const ZemEntry& entry : directories) {
            if (run.stop_requested()) return kLinkOk;
            note(prefix + entry.name, entry);
            result = walk(prefix + entry.name, local / entry.name, false);
            if (result != kLinkOk) return result;
        }
        return kLinkOk;
    }

    bool write_manifest() {
        {
            std::ofstream out(kManifestBeingWritten, std::ios::binary | std::ios::trunc);
            out << "name\tsize\tmtime\tattributes\n";
            for (const std::string& line : manifest) out << line << "\n";
            out.flush();
            if (!out) return false;
        }
        std::error_code error;
        fs::rename(kManifestBeingWritten, kManifest, error);
        return !error;
    }
};

class BackupCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("DIR", options_.directory, "the local directory the backup goes into")
            ->required();
        app.add_option("--drive", options_.drives,
                       "a drive of the control to back up besides its current one (repeatable)");
        app.add_flag("-f,--force", options_.force, "replace local files of the same names");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    BackupOptions options_;
};

ZemPrepared BackupCommand::prepare(ZemRun& run) {
    std::error_code error;
    fs::create_directories(options_.directory, error);
    if (error || !fs::is_directory(options_.directory, error)) {
        run.report_text(options_.directory + ": cannot make the backup directory here");
        return ZemPrepared::kFailed;
    }
    return ZemPrepared::kGo;
}

std::uint16_t BackupCommand::run(ZemRun& run) {
    ZemControlPlace place;
    std::uint16_t result = place.remember();
    if (result != kLinkOk) return result;

    std::vector<std::string> drives;
    auto add_drive = [&](const std::string& drive) {
        if (!drive.empty() && std::find(drives.begin(), drives.end(), drive) == drives.end()) {
            drives.push_back(drive);
        }
    };
    add_drive(place.start_drive());
    for (const std::string& drive : options_.drives) add_drive(zem_drive_of(drive + ":"));
    if (drives.empty()) {
        run.report_text("the control has no current drive: name the drives with --drive");
        return kZemReported;
    }

    ZemWorkingDirectory here(options_.directory);
    if (!here.entered()) {
        run.report_text(options_.directory + ": cannot enter the backup directory");
        return kZemReported;
    }
    Backup backup{run, options_, place, {}};
    for (const std::string& drive : drives) {
        if (!usable_name(drive)) {
            run.report_item(drive, "a drive name that cannot be stored on the PC; left out");
            continue;
        }
        result = backup.walk(drive + ":\\", fs::path(drive), true);
        if (result != kLinkOk || run.stop_requested()) break;
    }
    if (!tool_session_over(result)) {
        std::uint16_t back = place.restore();
        if (result == kLinkOk) result = back;
    }
    if (!backup.write_manifest()) {
        run.report_text(std::string(kManifest) + ": cannot be written");
        if (result == kLinkOk) result = kZemReported;
    }
    return result;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_backup() {
    return std::make_unique<BackupCommand>();
}
