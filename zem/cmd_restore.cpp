// SPDX-License-Identifier: Apache-2.0
// restore DIR: the files of a backup put back on the control from the backup's manifest. Each
// directory is made where the control lacks it, each file sent the way it was fetched (binary
// or text), a file the control holds with the same size and time left alone unless --force,
// and the write protection the manifest records set again. A file that fails is tried again
// after the line is opened again (--retries), then named, and the others go on.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "link/errors.h"
#include "remote/file_manage.h"
#include "remote/file_ops.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "tool/control_text.h"
#include "tool/login.h"
#include "zem/access_code.h"
#include "zem/backup_manifest.h"
#include "zem/commands.h"
#include "zem/control_place.h"
#include "zem/listing.h"
#include "zem/local_place.h"
#include "zem/manifest.h"
#include "zem/progress.h"
#include "zem/retry.h"
#include "zem/run.h"
#include "zem/transfer_log.h"

namespace fs = std::filesystem;

namespace {

// The attribute value that protects a file (any value but 0 does).
constexpr std::uint16_t kProtectionOn = 1;

// The control's name for a message or a listing: its ISO 8859-1 as UTF-8, control characters
// escaped.
std::string shown(const std::string& name) {
    return tool_control_text(name);
}

// With -v each file as it is done (as rsync names them).
void say(const ZemRun& run, const std::string& line) {
    if (!run.common().verbose) return;
    zem_progress_clear_line();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

class RestoreCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("DIR", directory_, "the backup's directory (with its MANIFEST.tsv)")
            ->required();
        app.add_option("--drive", drive_, "restore this drive of the backup only");
        app.add_flag("-f,--force", force_,
                     "send every file, also those the control holds with the same size and time");
        app.add_flag("-n,--dry-run", dry_run_, "list what would be sent, send nothing");
        app.add_flag("--json", json_,
                     "the summary (and with --dry-run each file) as a JSON object on a line");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    std::uint16_t restore_directory(ZemRun& run, ZemControlPlace& place,
                                    const ZemManifestDirectory& directory);
    std::uint16_t enter(ZemRun& run, ZemControlPlace& place, const std::string& name,
                        std::vector<ZemEntry>& listed);
    std::uint16_t send(ZemRun& run, const ZemManifestEntry& entry);
    std::uint16_t finish_file(ZemRun& run, const ZemManifestEntry& entry);
    std::uint16_t check_sizes(ZemRun& run, ZemControlPlace& place, const std::string& directory,
                              std::vector<std::size_t> pending);
    void log_file(const ZemManifestEntry& entry, std::uint64_t bytes, std::uint16_t result,
                  const std::string& text, std::chrono::steady_clock::time_point start);
    std::string local_of(const ZemManifestEntry& entry) const {
        return (fs::path(directory_) / zem_backup_relative_path(entry.name)).string();
    }

    std::string directory_;
    std::string drive_;
    bool force_ = false;
    bool dry_run_ = false;
    bool json_ = false;  // the summary (and with --dry-run each file) as JSON lines
    ZemManifest manifest_;
    bool line_lost_ = false;
    std::uint16_t line_failure_ = kLinkOk;
    unsigned sent_ = 0;
    unsigned unchanged_ = 0;
    unsigned failed_ = 0;
};

ZemPrepared RestoreCommand::prepare(ZemRun& run) {
    std::string path;
    if (!zem_take_backup_manifest(run, directory_, manifest_, path, ": restoring what it names")) {
        return ZemPrepared::kFailed;
    }
    std::string drive = drive_.empty() ? "" : zem_drive_of(drive_ + ":");
    std::vector<ZemManifestEntry> chosen;
    bool protection = false;
    for (const ZemManifestEntry& entry : manifest_.entries) {
        if (!drive.empty() && zem_drive_of(entry.name) != drive) continue;
        if (!entry.directory()) {
            std::error_code error;
            std::string local = local_of(entry);
            if (!fs::is_regular_file(local, error)) {
                run.report_text(local + ": the backup's copy of " + shown(entry.name) +
                                " is not there");
                return ZemPrepared::kFailed;
            }
        }
        protection = protection || entry.is_protected();
        chosen.push_back(entry);
    }
    if (chosen.empty()) {
        run.report_text(drive.empty() ? path + " names no files"
                                      : "the backup holds nothing of drive " + drive);
        return ZemPrepared::kFailed;
    }
    manifest_.entries = std::move(chosen);
    if (!protection || dry_run_) return ZemPrepared::kGo;
    // The backup holds protected files: the code that sets their protection again comes from
    // wherever zem takes access codes (the variable, a file, or the terminal).
    return zem_obtain_access_code(run) ? ZemPrepared::kGo : ZemPrepared::kFailed;
}

void RestoreCommand::log_file(const ZemManifestEntry& entry, std::uint64_t bytes,
                              std::uint16_t result, const std::string& text,
                              std::chrono::steady_clock::time_point start) {
    ZemLogRecord record;
    record.command = "restore";
    record.direction = ZemLogDirection::kToControl;
    record.remote = zem_name_to_utf8(entry.name);
    record.local = local_of(entry);
    record.bytes = bytes;
    record.result = result;
    record.text = text;
    record.seconds = zem_log_seconds_since(start);
    zem_log(record);
}

// Makes `name` the control's current directory, making it first where it is missing, and
// lists it.
std::uint16_t RestoreCommand::enter(ZemRun& run, ZemControlPlace& place, const std::string& name,
                                    std::vector<ZemEntry>& listed) {
    bool top = name.back() == '\\';
    return zem_retry(run, shown(name), [&]() -> std::uint16_t {
        listed.clear();
        std::uint16_t result = top ? place.change_to(name) : cmd_change_directory(name.c_str());
        if (result != kLinkOk && !top && !tool_session_over(result)) {
            if (dry_run_) return kLinkOk;  // nothing there: every file would be sent
            result = cmd_make_directory(name.c_str());
            if (result == kLinkOk) result = cmd_change_directory(name.c_str());
        }
        return result == kLinkOk ? zem_read_current_directory(listed) : result;
    });
}

std::uint16_t RestoreCommand::send(ZemRun& run, const ZemManifestEntry& entry) {
    auto start = std::chrono::steady_clock::now();
    // Each attempt sends the file from its start; a repeated send replaces the half file, in
    // smaller pieces, which a noisy line damages less often.
    int tries = 0;
    std::uint16_t result = zem_retry(run, shown(entry.name), [&]() -> std::uint16_t {
        const std::size_t piece = tries++ == 0 ? kCmdFileDataSize : kCmdRetryPieceSize;
        zem_progress_start("restore " + shown(entry.name), "bytes", entry.size);
        std::uint16_t sent =
            zem_send_file(local_of(entry), entry.name, entry.transfer_type(), piece);
        zem_progress_finish();
        return sent;
    });
    // A line that failed on the last try is opened again for the files that follow.
    if (result != kLinkOk && tool_session_over(result) && !line_lost_ && !run.stop_requested()) {
        std::uint16_t reopened = run.reconnect();
        if (reopened != kLinkOk) {
            line_lost_ = true;
            line_failure_ = reopened;
        }
    }
    log_file(entry, result == kLinkOk ? entry.size : 0, result,
             result == kLinkOk ? "done" : zem_result_text(result), start);
    return result;
}

std::uint16_t RestoreCommand::restore_directory(ZemRun& run, ZemControlPlace& place,
                                                const ZemManifestDirectory& directory) {
    const auto& entries = manifest_.entries;
    std::vector<ZemEntry> listed;
    std::uint16_t result = enter(run, place, directory.name, listed);
    if (result != kLinkOk) {
        if (line_lost_ || run.stop_requested()) return result;
        run.report_item(shown(directory.name),
                        zem_result_text(result) + "; its files are not restored");
        for (std::size_t i : directory.entries) {
            if (!entries[i].directory()) ++failed_;
        }
        return kLinkOk;
    }
    std::vector<std::size_t> sent_here;  // binary files sent, to be checked

    for (std::size_t i : directory.entries) {
        const ZemManifestEntry& entry = entries[i];
        if (entry.directory()) continue;
        if (run.stop_requested()) return kLinkOk;
        const ZemEntry* there = zem_find_entry(listed, zem_control_leaf(entry.name));
        bool present = there && !there->directory();
        bool same = present && there->size == entry.size &&
                    zem_iso_time(there->date, there->time) == entry.mtime;
        bool protect_there = present && (there->attributes & kZemAttributeProtected) != 0;
        if (same && !force_) {
            ++unchanged_;
            run.item_done();
            say(run, shown(entry.name) + ": unchanged");
            if (!dry_run_ && entry.is_protected() != protect_there) {
                result = cmd_set_attribute(entry.name.c_str(), kCmdAttributeProtection,
                                           entry.is_protected() ? kProtectionOn : kCmdProtectionOff,
                                           run.access_code());
                if (result != kLinkOk) run.report_item(shown(entry.name), result);
                if (tool_session_over(result)) return result;
            }
            continue;
        }
        if (dry_run_) {
            if (json_) {
                std::printf("%s\n", nlohmann::ordered_json({{"send", shown(entry.name)}})
                                        .dump(-1, ' ', false,
                                              nlohmann::ordered_json::error_handler_t::replace)
                                        .c_str());
            } else {
                std::printf("%s\n", shown(entry.name).c_str());
            }
            ++sent_;
            continue;
        }
        // A protected file of the control is not replaced until its protection is lifted.
        if (protect_there && run.access_code()[0] != '\0') {
            cmd_set_attribute(entry.name.c_str(), kCmdAttributeProtection, kCmdProtectionOff,
                              run.access_code());
        }
        result = send(run, entry);
        if (result == kLinkOk) {
            // A binary file is done once the control's listing gives the size sent.
            if (entry.kind == ZemManifestKind::kText) {
                result = finish_file(run, entry);
                if (tool_session_over(result)) return result;
            } else {
                sent_here.push_back(i);
            }
            continue;
        }
        if (run.stop_requested()) return kLinkOk;
        ++failed_;
        run.report_item(shown(entry.name), zem_result_text(result) + "; not restored");
        if (line_lost_) return result;
    }
    return check_sizes(run, place, directory.name, std::move(sent_here));
}

// A file sent and checked: its protection set as the manifest records, and counted.
std::uint16_t RestoreCommand::finish_file(ZemRun& run, const ZemManifestEntry& entry) {
    if (entry.is_protected()) {
        std::uint16_t result = cmd_set_attribute(entry.name.c_str(), kCmdAttributeProtection,
                                                 kProtectionOn, run.access_code());
        if (result != kLinkOk) {
            ++failed_;
            run.report_item(shown(entry.name),
                            "sent, but its protection cannot be set: " + zem_result_text(result));
            return result;
        }
    }
    ++sent_;
    run.item_done();
    say(run, shown(entry.name));
    return kLinkOk;
}

// The block check cannot see every damage: after the binary files of `directory` are sent,
// the control's listing must give each the size sent. A file it does not is sent again (up
// to --retries times), then named.
std::uint16_t RestoreCommand::check_sizes(ZemRun& run, ZemControlPlace& place,
                                          const std::string& directory,
                                          std::vector<std::size_t> pending) {
    const auto& entries = manifest_.entries;
    const int retries = run.common().retries;
    for (int pass = 0; !pending.empty(); ++pass) {
        std::vector<ZemEntry> listed;
        std::uint16_t result = enter(run, place, directory, listed);
        if (result != kLinkOk) {
            for (std::size_t i : pending) {
                ++failed_;
                run.report_item(
                    shown(entries[i].name),
                    "sent, but the control's listing cannot be read: " + zem_result_text(result));
            }
            return tool_session_over(result) ? result : kLinkOk;
        }
        std::vector<std::size_t> wrong;
        for (std::size_t i : pending) {
            const ZemEntry* there = zem_find_entry(listed, zem_control_leaf(entries[i].name));
            if (there && !there->directory() && there->size == entries[i].size) {
                result = finish_file(run, entries[i]);
                if (tool_session_over(result)) return result;
            } else {
                wrong.push_back(i);
            }
        }
        pending.clear();
        for (std::size_t i : wrong) {
            if (pass >= retries) {
                ++failed_;
                run.report_item(shown(entries[i].name),
                                zem_result_text(kZemSizeMismatch) + "; not restored");
                continue;
            }
            run.report_text(shown(entries[i].name) + ": " + zem_result_text(kZemSizeMismatch) +
                            "; trying again (" + std::to_string(pass + 1) + " of " +
                            std::to_string(retries) + ")");
            result = send(run, entries[i]);
            if (result == kLinkOk) {
                pending.push_back(i);
                continue;
            }
            ++failed_;
            run.report_item(shown(entries[i].name), zem_result_text(result) + "; not restored");
            if (line_lost_) return result;
        }
    }
    return kLinkOk;
}

std::uint16_t RestoreCommand::run(ZemRun& run) {
    ZemControlPlace place;
    std::uint16_t result = place.remember();
    if (result != kLinkOk) return result;
    std::vector<ZemManifestDirectory> directories = zem_manifest_directories(manifest_.entries);
    for (std::size_t d = 0; d < directories.size(); ++d) {
        if (run.stop_requested()) break;
        result = restore_directory(run, place, directories[d]);
        if (line_lost_ || tool_session_over(result)) {
            // Nothing more can be sent: every file not reached is named.
            for (std::size_t rest = d + 1; rest < directories.size(); ++rest) {
                for (std::size_t i : directories[rest].entries) {
                    if (manifest_.entries[i].directory()) continue;
                    ++failed_;
                    run.report_item(shown(manifest_.entries[i].name),
                                    "not restored: the line failed");
                }
            }
            break;
        }
    }
    if (!line_lost_ && !tool_session_over(result)) {
        std::uint16_t back = place.restore();
        if (result == kLinkOk && tool_session_over(back)) result = back;
    }
    if (json_) {
        nlohmann::ordered_json summary;
        summary[dry_run_ ? "to_send" : "sent"] = sent_;
        summary["unchanged"] = unchanged_;
        summary["failed"] = failed_;
        std::printf("%s\n", summary.dump().c_str());
    } else {
        std::printf("restore: %u %s %s, %u unchanged, %u failed\n", sent_,
                    sent_ == 1 ? "file" : "files", dry_run_ ? "to send" : "sent", unchanged_,
                    failed_);
    }
    if (line_lost_) return line_failure_;
    return tool_session_over(result) ? result : kLinkOk;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_restore() {
    return std::make_unique<RestoreCommand>();
}
