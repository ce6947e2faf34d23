// SPDX-License-Identifier: Apache-2.0
// A backup of the whole control: every drive named (the control's current one, and those given
// with --drive) walked directory by directory, each file fetched as binary into the backup
// directory as a tree (DIR/PLC/SUB/X.NC for PLC:\SUB\X.NC), and a manifest of what came
// (zem/manifest.h). A re-run fetches only what changed since the manifest; each file gets the
// control's modification time. A file that fails is retried after the line is opened again
// (--retries), then named on standard error, and the backup goes on; the exit code says
// whether all came.
#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "link/errors.h"
#include "remote/file_manage.h"
#include "remote/file_receive.h"
#include "remote/file_transfer.h"
#include "tool/control_text.h"
#include "tool/login.h"
#include "zem/backup_commit.h"
#include "zem/commands.h"
#include "zem/control_place.h"
#include "zem/listing.h"
#include "zem/local_place.h"
#include "zem/manifest.h"
#include "zem/progress.h"
#include "zem/retry.h"
#include "zem/run.h"
#include "zem/sha256.h"
#include "zem/size_check.h"
#include "zem/transfer_log.h"

namespace fs = std::filesystem;

namespace {

// The longest path the control takes in a request: a deeper directory cannot be entered, and
// so the walk cannot go deeper than the control's own names allow.
constexpr std::size_t kControlPathLimit = 79;

// How often the line is opened again after a failure before the backup gives it up: a
// control that was still answering the request that failed can make the first login cross
// its answer.
constexpr int kReopenAttempts = 3;

// The prefix of the temporary names of fetched files waiting for their commit.
constexpr char kPartPrefix[] = ".zem-part-";

// A name the control listed that can be a name on the PC below the backup directory: not
// empty, no "." or "..", no separator and no control character (C1 included). Another could lead
// the file out of the backup directory.
bool usable_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' || c == ':') {
            return false;
        }
    }
    return true;
}

// The control's name for a message or a listing: its ISO 8859-1 as UTF-8, control characters
// escaped.
std::string shown(const std::string& name) {
    return tool_control_text(name);
}

// What the backup's command line asked for.
struct BackupOptions {
    std::string directory;            // the local directory the backup goes into
    std::vector<std::string> drives;  // the drives besides the control's current one
    bool force = false;               // replace local files no manifest of the backup names
    bool full = false;                // fetch every file, also those that did not change
    bool dry_run = false;             // only list what would be fetched
    bool json = false;                // the names and the summary as JSON lines
};

// Why the walk ended early.
enum class Ending { kNone, kStopped, kLineLost };

struct Backup {
    ZemRun& run;
    const BackupOptions& options;
    ZemControlPlace& place;
    ZemCommitter& committer;
    std::map<std::string, ZemManifestEntry> previous;  // by the control's name
    // This run's entries in the order the walk met them; a file's slot is filled once it is
    // stored (or found unchanged).
    std::vector<ZemManifestEntry> entries;
    std::vector<bool> filled;
    std::map<std::size_t, std::chrono::steady_clock::time_point> started;
    std::set<std::string> touched_directories;
    Ending ending = Ending::kNone;
    std::uint16_t line_failure = kLinkOk;
    unsigned fetched = 0;
    unsigned unchanged = 0;
    unsigned left_out = 0;
    std::uint64_t part_counter = 0;
    bool listed_any = false;

    fs::path local_of(const std::string& remote) const {
        return fs::path(options.directory) / zem_backup_relative_path(remote);
    }

    std::size_t add_entry(const std::string& remote, const ZemEntry& entry, bool directory) {
        ZemManifestEntry made;
        made.name = remote;
        made.kind = directory ? ZemManifestKind::kDirectory : ZemManifestKind::kBinary;
        made.size = directory ? 0 : entry.size;
        made.mtime = zem_iso_time(entry.date, entry.time);
        made.attributes = zem_attribute_text(entry.attributes, place.attribute_names());
        made.bits = entry.attributes;
        entries.push_back(made);
        filled.push_back(directory);
        return entries.size() - 1;
    }

    // With -v each file as it is done, by its local name (as rsync names them).
    void say(const std::string& line) const {
        if (!run.common().verbose) return;
        zem_progress_clear_line();
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    void leave_out(const std::string& item, const std::string& why) {
        ++left_out;
        run.report_item(shown(item), why);
    }

    void log_file(const std::string& remote, const std::string& local, std::uint64_t bytes,
                  std::uint16_t result, const std::string& text,
                  std::chrono::steady_clock::time_point start) {
        ZemLogRecord record;
        record.command = "backup";
        record.direction = ZemLogDirection::kFromControl;
        record.remote = zem_name_to_utf8(remote);
        record.local = local;
        record.bytes = bytes;
        record.result = result;
        record.text = text;
        record.seconds = zem_log_seconds_since(start);
        zem_log(record);
    }

    // Opens the line again after a failure that the retries could not mend, for what comes
    // next. False when that failed too: the walk ends, and what it did not reach is named.
    bool reopen() {
        std::uint16_t result = kLinkOk;
        for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
            result = run.reconnect();
            if (result == kLinkOk) return true;
            if (run.stop_requested()) break;
        }
        ending = Ending::kLineLost;
        line_failure = result;
        return false;
    }

    // The outcomes of the commits done so far: each stored file enters the manifest.
    void take_commits(const std::vector<ZemCommitOutcome>& outcomes) {
        for (const ZemCommitOutcome& outcome : outcomes) {
            ZemManifestEntry& entry = entries[outcome.tag];
            std::string local = local_of(entry.name).string();
            auto start = started[outcome.tag];
            if (outcome.error != 0) {
                log_file(entry.name, local, 0, kZemLocalFailed, std::strerror(outcome.error),
                         start);
                leave_out(entry.name, "cannot " + outcome.step + " " + local + ": " +
                                          std::strerror(outcome.error));
                continue;
            }
            entry.size = outcome.size;
            entry.sha256 = outcome.sha256;
            filled[outcome.tag] = true;
            ++fetched;
            run.item_done();
            log_file(entry.name, local, outcome.size, kLinkOk, "done", start);
            say(local);
        }
    }

    // True when the local copy of `entry` is the one the manifest names and the control
    // still lists the file with the same size and time.
    bool unchanged_copy(const std::string& remote, const ZemEntry& entry, const fs::path& local,
                        ZemManifestEntry& known) const {
        auto found = previous.find(remote);
        if (found == previous.end() || found->second.directory()) return false;
        known = found->second;
        if (known.size != entry.size || known.mtime != zem_iso_time(entry.date, entry.time)) {
            return false;
        }
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(local, error))) return false;
        if (fs::file_size(local, error) != entry.size || error) return false;
        struct stat status {};
        if (::stat(local.c_str(), &status) != 0) return false;
        return status.st_mtime == zem_dos_time_seconds(entry.date, entry.time);
    }

    // Backs up the control's file `remote`, listed as `entry`.
    void take_file(const std::string& remote, const ZemEntry& entry) {
        fs::path local = local_of(remote);
        ZemManifestEntry known;
        // A manifest of an earlier version has no checksum: the local copy gives it.
        if (!options.full && unchanged_copy(remote, entry, local, known) &&
            (!known.sha256.empty() || zem_sha256_of_file(local.string(), known.sha256))) {
            std::size_t slot = add_entry(remote, entry, false);
            entries[slot].sha256 = known.sha256;
            filled[slot] = true;
            ++unchanged;
            run.item_done();
            log_file(remote, local.string(), 0, kLinkOk, "unchanged",
                     std::chrono::steady_clock::now());
            say(local.string() + ": unchanged");
            return;
        }
        if (options.dry_run) {
            if (options.json) {
                std::printf("%s\n", nlohmann::ordered_json({{"fetch", shown(remote)}})
                                        .dump(-1, ' ', false,
                                              nlohmann::ordered_json::error_handler_t::replace)
                                        .c_str());
            } else {
                std::printf("%s\n", shown(remote).c_str());
            }
            ++fetched;
            return;
        }
        if (!options.force && previous.count(remote) == 0 && zem_local_exists(local.string())) {
            leave_out(remote, local.string() +
                                  " exists and no manifest of this backup names it; give "
                                  "--force to replace it");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        std::error_code error;
        fs::path part = fs::absolute(local.parent_path(), error) /
                        (kPartPrefix + std::to_string(++part_counter));
        ZemBackupFile file;
        int not_created = 0;
        // Each attempt starts from nothing: a new temporary file, the fetch from its start.
        std::uint16_t result = zem_retry(run, shown(remote), [&]() -> std::uint16_t {
            not_created = file.open(part.string());
            if (not_created != 0) return kZemLocalFailed;
            zem_progress_start("backup " + shown(remote), "bytes", entry.size);
            CmdReceived received;
            // The listed size lets the library refuse a piece that came short on the line.
            std::uint16_t got =
                cmd_receive_into(remote.c_str(), kCmdTransferBinary, file, &received, entry.size);
            zem_progress_finish();
            // The block check cannot see every damage: the file must have the listed size.
            if (got == kLinkOk &&
                !zem_size_matches(entry.size, kCmdTransferBinary, file.bytes(), 0)) {
                got = kZemSizeMismatch;
            }
            if (got != kLinkOk) file.discard();
            return got;
        });
        if (not_created != 0) {
            log_file(remote, local.string(), 0, kZemLocalFailed, std::strerror(not_created), start);
            leave_out(remote, "cannot create " + part.string() + ": " + std::strerror(not_created));
            return;
        }
        if (result != kLinkOk) {
            log_file(remote, local.string(), 0, result, zem_result_text(result), start);
            if (run.stop_requested()) {
                ending = Ending::kStopped;
                return;
            }
            // A line that failed on the last try is opened again for the files that follow.
            if (tool_session_over(result) && ending == Ending::kNone) reopen();
            std::string why =
                result == kPcCannotStore && file.error() != 0
                    ? "cannot write " + part.string() + ": " + std::strerror(file.error())
                    : zem_result_text(result);
            leave_out(remote, why + "; left out");
            return;
        }
        std::size_t slot = add_entry(remote, entry, false);
        started[slot] = start;
        touched_directories.insert(local.parent_path().string());
        // Absolute paths, so that the commit never depends on the working directory.
        committer.submit(file.hand_over(slot, fs::absolute(local, error).string(),
                                        zem_dos_time_seconds(entry.date, entry.time)));
        take_commits(committer.collect());
    }

    // Enters and lists the control's directory `remote`. A refusal names the directory and
    // gives false; a line failure is retried.
    bool list(const std::string& remote, bool top, std::vector<ZemEntry>& entries_out) {
        bool entered = false;
        // The control stands in the top of its current drive already at the start.
        bool here = top && !listed_any && remote == place.start();
        listed_any = true;
        std::uint16_t result = zem_retry(run, shown(remote), [&]() -> std::uint16_t {
            entries_out.clear();
            std::uint16_t got = here  ? kLinkOk
                                : top ? place.change_to(remote)
                                      : cmd_change_directory(remote.c_str());
            here = false;
            entered = got == kLinkOk;
            return entered ? zem_read_current_directory(entries_out) : got;
        });
        if (result == kLinkOk) return true;
        if (run.stop_requested()) {
            ending = Ending::kStopped;
            return false;
        }
        if (tool_session_over(result)) {
            // The walk goes on below the other directories if the line can be had again.
            reopen();
            leave_out(remote, zem_result_text(result) + "; directory left out");
        } else if (top && !entered) {
            leave_out(zem_drive_of(remote), "no such drive, skipped");
        } else {
            leave_out(remote, std::string(entered ? "cannot be listed: " : "cannot be entered: ") +
                                  zem_result_text(result) + "; skipped");
        }
        return false;
    }

    // Backs up the control's directory `remote` ("PLC:\" or "PLC:\SUB") with what is below.
    // Returns false when `remote` itself could not be listed.
    bool walk(const std::string& remote, bool top, const ZemEntry* self) {
        std::vector<ZemEntry> listed;
        if (!list(remote, top, listed)) return false;
        if (self) add_entry(remote, *self, true);
        if (!options.dry_run) {
            std::error_code error;
            fs::create_directories(local_of(remote), error);
            if (error) {
                leave_out(remote,
                          "cannot make " + local_of(remote).string() + ": " + error.message());
                return true;
            }
        }
        std::string prefix = remote.back() == '\\' ? remote : remote + "\\";
        std::vector<std::size_t> directories;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const ZemEntry& entry = listed[i];
            if (entry.name == "." || entry.name == "..") continue;
            std::string name = prefix + entry.name;
            if (ending != Ending::kNone) {
                if (ending == Ending::kLineLost) {
                    leave_out(name,
                              std::string(entry.directory() ? "directory left out" : "left out") +
                                  ": the line failed");
                }
                continue;
            }
            if (!usable_name(entry.name)) {
                leave_out(name, "a name that cannot be stored on the PC; left out");
                continue;
            }
            if (name.size() > kControlPathLimit) {
                leave_out(name, "longer than the control's paths (" +
                                    std::to_string(kControlPathLimit) + " characters); skipped");
                continue;
            }
            if (entry.directory()) {
                directories.push_back(i);
                continue;
            }
            if (run.stop_requested()) {
                ending = Ending::kStopped;
                continue;
            }
            take_file(name, entry);
        }
        for (std::size_t i : directories) {
            std::string name = prefix + listed[i].name;
            if (ending == Ending::kNone && run.stop_requested()) ending = Ending::kStopped;
            if (ending == Ending::kLineLost) {
                leave_out(name, "directory left out: the line failed");
                continue;
            }
            if (ending != Ending::kNone) break;
            walk(name, false, &listed[i]);
        }
        return true;
    }

    // The manifest of this run: the entries filled, and for an incomplete run also what the
    // previous manifests named that this run did not replace and is still in the backup.
    ZemManifest manifest(bool complete, const std::string& why) const {
        ZemManifest made;
        made.incomplete = !complete;
        made.why = why;
        std::set<std::string> stored;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!filled[i]) continue;
            made.entries.push_back(entries[i]);
            stored.insert(entries[i].name);
        }
        if (complete) return made;
        // A file this run did not store (not reached, or its fetch failed) is still the
        // local copy the earlier run stored.
        for (const auto& [name, entry] : previous) {
            std::error_code error;
            bool kept = fs::exists(fs::symlink_status(local_of(name), error));
            if (kept && stored.count(name) == 0) made.entries.push_back(entry);
        }
        return made;
    }
};

class BackupCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("DIR", options_.directory, "the local directory the backup goes into")
            ->required();
        app.add_option("--drive", options_.drives,
                       "a drive of the control to back up besides its current one (repeatable)");
        app.add_flag("-f,--force", options_.force,
                     "replace local files that no manifest of the backup names");
        app.add_flag("--full", options_.full, "fetch every file, also those that did not change");
        app.add_flag("--json", options_.json,
                     "the summary (and with --dry-run each file) as a JSON object on a line");
        app.add_flag("-n,--dry-run", options_.dry_run,
                     "list the files that would be fetched, fetch nothing");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    BackupOptions options_;
    std::map<std::string, ZemManifestEntry> previous_;
};

// The entries of the backup's manifests: the last complete one, and over it the incomplete one
// of a later run.
bool read_previous(ZemRun& run, const std::string& directory,
                   std::map<std::string, ZemManifestEntry>& previous) {
    for (const char* name : {kZemManifest, kZemManifestIncomplete}) {
        fs::path path = fs::path(directory) / name;
        std::error_code error;
        if (!fs::exists(path, error)) continue;
        ZemManifest manifest;
        std::string problem;
        if (!zem_manifest_read(path.string(), manifest, problem)) {
            run.report_text(path.string() + ": " + problem);
            return false;
        }
        for (const ZemManifestEntry& entry : manifest.entries) previous[entry.name] = entry;
    }
    return true;
}

ZemPrepared BackupCommand::prepare(ZemRun& run) {
    std::error_code error;
    if (!options_.dry_run) fs::create_directories(options_.directory, error);
    if (error || (!options_.dry_run && !fs::is_directory(options_.directory, error))) {
        run.report_text(options_.directory + ": cannot make the backup directory here");
        return ZemPrepared::kFailed;
    }
    return read_previous(run, options_.directory, previous_) ? ZemPrepared::kGo
                                                             : ZemPrepared::kFailed;
}

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out.empty() ? "none" : out;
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
    // The drives named on the command line, else those the machines file gives the machine.
    const std::vector<std::string>& named =
        options_.drives.empty() ? run.common().machine_drives : options_.drives;
    for (const std::string& drive : named) add_drive(zem_drive_of(drive + ":"));
    if (drives.empty()) {
        run.report_text("the control has no current drive: name the drives with --drive");
        return kZemReported;
    }

    ZemCommitter committer;
    Backup backup{run, options_, place, committer, previous_, {}, {}, {}, {}};
    std::vector<std::string> covered;
    for (const std::string& drive : drives) {
        if (backup.ending == Ending::kLineLost) {
            backup.leave_out(drive, "drive left out: the line failed");
            continue;
        }
        if (backup.ending != Ending::kNone) break;
        if (!usable_name(drive)) {
            backup.leave_out(drive, "a drive name that cannot be stored on the PC; left out");
            continue;
        }
        if (backup.walk(drive + ":\\", true, nullptr)) covered.push_back(drive);
    }
    backup.take_commits(committer.finish());
    if (backup.ending != Ending::kLineLost) {
        std::uint16_t back = place.restore();
        if (tool_session_over(back)) {
            backup.ending = Ending::kLineLost;
            backup.line_failure = back;
        }
    }

    if (options_.json) {
        nlohmann::ordered_json summary;
        summary["drives"] = covered;
        summary[options_.dry_run ? "to_fetch" : "fetched"] = backup.fetched;
        summary["unchanged"] = backup.unchanged;
        summary["left_out"] = backup.left_out;
        std::printf(
            "%s\n",
            summary.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    } else {
        const char* what = options_.dry_run ? "to fetch" : "fetched";
        std::printf("backup of %s: %u %s %s, %u unchanged, %u left out\n", join(covered).c_str(),
                    backup.fetched, backup.fetched == 1 ? "file" : "files", what, backup.unchanged,
                    backup.left_out);
    }
    if (options_.dry_run) {
        return backup.ending == Ending::kLineLost ? backup.line_failure : kLinkOk;
    }

    for (const std::string& directory : backup.touched_directories) {
        if (!zem_sync_directory(directory)) {
            return run.report_local("cannot sync", directory, errno);
        }
    }
    bool complete = backup.ending == Ending::kNone && backup.left_out == 0;
    std::string why = backup.ending == Ending::kStopped ? "stopped"
                      : backup.ending == Ending::kLineLost
                          ? "the line failed"
                          : std::to_string(backup.left_out) + " left out";
    fs::path complete_path = fs::path(options_.directory) / kZemManifest;
    fs::path incomplete_path = fs::path(options_.directory) / kZemManifestIncomplete;
    fs::path path = complete ? complete_path : incomplete_path;
    if (!zem_manifest_write(path.string(), backup.manifest(complete, why))) {
        return run.report_local("cannot write", path.string(), errno);
    }
    if (complete) {
        std::error_code error;
        fs::remove(incomplete_path, error);
    } else {
        run.report_text("the backup is incomplete (" + why + "): " + path.string() +
                        " says what it holds; " + std::string(kZemManifest) +
                        " is that of the last complete backup");
    }
    if (backup.ending == Ending::kLineLost) return backup.line_failure;
    return kLinkOk;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_backup() {
    return std::make_unique<BackupCommand>();
}
