// SPDX-License-Identifier: Apache-2.0
// verify DIR: a backup compared with the control. Each directory of the manifest is listed on
// the control; a file or directory missing on either side, a size, a time or a kind that
// differs is one line on standard output (or one JSON line with --json), and with --content
// each file is fetched and its SHA-256 compared with the manifest's. Exit code 0 when the two
// agree, 1 when they differ.
#include <CLI/CLI.hpp>

#include <cstdio>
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
#include "zem/backup_manifest.h"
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

namespace fs = std::filesystem;

namespace {

// The control's name for a message or a listing: its ISO 8859-1 as UTF-8, control characters
// escaped.
std::string shown(const std::string& name) {
    return tool_control_text(name);
}

// One difference between the backup and the control.
struct Difference {
    // This key goes unchanged into the JSON line, and difference_text() turns it into words;
    // check_local_copy() adds "local-copy" to the keys.
    std::string what;  // "missing-on-control", "missing-in-backup", "size", "time", "kind",
                       // "content"
    std::string name;  // the control's name
    // The value on the backup's side as text, or empty when there is none to show; for
    // "local-copy" it is the manifest's size.
    std::string backup;
    // The value on the control's side; for "local-copy" it is the size of the copy on disk, and
    // empty when no regular file is there.
    std::string control;
};

// Where --content fetches a file: only its SHA-256 is kept.
struct SumSink final : CmdFileSink {
    ZemSha256 sum;
    // Each block goes straight into the running sum, so a large file needs no memory or disk space
    // here.
    bool write(const std::uint8_t* data, std::size_t length) override {
        sum.add(data, length);
        return true;
    }
};

class VerifyCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("DIR", directory_, "the backup's directory (with its MANIFEST.tsv)")
            ->required();
        app.add_option("--drive", drive_, "compare this drive of the backup only");
        app.add_flag("--content", content_,
                     "fetch each file and compare its SHA-256 with the manifest's");
        app.add_flag("--json", json_, "each difference as a JSON line");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    std::uint16_t compare_directory(ZemRun& run, ZemControlPlace& place,
                                    const ZemManifestDirectory& directory);
    std::uint16_t compare_content(ZemRun& run, const ZemManifestEntry& entry);
    std::uint16_t list(ZemRun& run, ZemControlPlace& place, const std::string& name,
                       std::vector<ZemEntry>& listed);
    void differ(Difference difference);
    void check_local_copy(const ZemManifestEntry& entry);

    std::string directory_;
    std::string drive_;
    bool content_ = false;
    bool json_ = false;
    // The directories that run() walks refer to these entries by index, so the list must not
    // change once run() has built them.
    ZemManifest manifest_;
    // Full control names from the manifest, files and directories alike, for finding what only the
    // control has.
    std::set<std::string> in_manifest_;
    // Raised by differ() alone; run() turns a count above zero into kZemReported.
    unsigned differences_ = 0;
};

// A key without a line of its own falls through to "content differs", so a new kind of difference
// needs its text added here.
const char* difference_text(const std::string& what) {
    if (what == "missing-on-control") return "missing on the control";
    if (what == "missing-in-backup") return "missing in the backup";
    if (what == "size") return "size differs";
    if (what == "time") return "time differs";
    if (what == "kind") return "kind differs";
    if (what == "local-copy") return "the backup's copy differs from its manifest";
    return "content differs";
}

// Counts and prints one difference. A size of 120 in the backup and 96 on the control ends the
// text line with "(backup 120, control 96)"; with --json both values are strings under the keys
// "backup" and "control".
void VerifyCommand::differ(Difference difference) {
    ++differences_;
    // The backup's own copy is held against its manifest, everything else against the
    // control.
    bool local = difference.what == "local-copy";
    const char* first = local ? "manifest" : "backup";
    const char* second = local ? "copy" : "control";
    if (json_) {
        // ordered_json keeps the order of insertion, so "difference" and "name" lead each line.
        nlohmann::ordered_json line = {{"difference", difference.what},
                                       {"name", shown(difference.name)}};
        if (!difference.backup.empty()) line[first] = difference.backup;
        if (!difference.control.empty()) line[second] = difference.control;
        std::printf("%s\n", line.dump().c_str());
        return;
    }
    std::string text =
        std::string(difference_text(difference.what)) + ": " + shown(difference.name);
    // With both values empty, as for a missing file, the brackets are left out. With only the
    // second empty it reads "none", as in "(manifest 120, copy none)".
    if (!difference.backup.empty() || !difference.control.empty()) {
        text += std::string(" (") + first + " " + difference.backup + ", " + second + " " +
                (difference.control.empty() ? "none" : difference.control) + ")";
    }
    std::printf("%s\n", text.c_str());
}

// The backup's own copy of a file must be there with the manifest's size.
void VerifyCommand::check_local_copy(const ZemManifestEntry& entry) {
    fs::path local = fs::path(directory_) / zem_backup_relative_path(entry.name);
    std::error_code error;
    // The error_code form returns false instead of throwing, so an absent path, a directory and a
    // path that cannot be examined all count as no copy.
    if (!fs::is_regular_file(local, error)) {
        differ({"local-copy", entry.name, std::to_string(entry.size), ""});
        return;
    }
    std::uintmax_t size = fs::file_size(local, error);
    if (size != entry.size) {
        differ({"local-copy", entry.name, std::to_string(entry.size), std::to_string(size)});
    }
}

// Loads the manifest, narrows it to one drive if asked, then builds the name index that
// compare_directory() needs.
ZemPrepared VerifyCommand::prepare(ZemRun& run) {
    std::string path;
    if (!zem_take_backup_manifest(run, directory_, manifest_, path, "")) {
        return ZemPrepared::kFailed;
    }
    if (!drive_.empty()) {
        // The option is given without its colon: "PLC" becomes "PLC:" so that zem_drive_of can
        // read it like the start of an entry's name.
        std::string drive = zem_drive_of(drive_ + ":");
        std::vector<ZemManifestEntry> chosen;
        for (const ZemManifestEntry& entry : manifest_.entries) {
            if (zem_drive_of(entry.name) == drive) chosen.push_back(entry);
        }
        manifest_.entries = std::move(chosen);
    }
    // Filled after the drive filter, so the index and manifest_.entries cover the same names.
    for (const ZemManifestEntry& entry : manifest_.entries) in_manifest_.insert(entry.name);
    return ZemPrepared::kGo;
}

std::uint16_t VerifyCommand::list(ZemRun& run, ZemControlPlace& place, const std::string& name,
                                  std::vector<ZemEntry>& listed) {
    // A trailing backslash marks the top of a drive, which is reached through place; other
    // directories are changed to directly. The name must not be empty, as back() needs a
    // character.
    bool top = name.back() == '\\';
    return zem_retry(run, shown(name), [&]() -> std::uint16_t {
        // A try that failed halfway may have left entries behind; clearing keeps them from
        // appearing beside those of the next try.
        listed.clear();
        std::uint16_t result = top ? place.change_to(name) : cmd_change_directory(name.c_str());
        return result == kLinkOk ? zem_read_current_directory(listed) : result;
    });
}

// Fetches the file into a checksum and compares that with the manifest's. A failed transfer is
// returned to the caller and not counted as a difference.
std::uint16_t VerifyCommand::compare_content(ZemRun& run, const ZemManifestEntry& entry) {
    const std::uint16_t type = entry.transfer_type();
    SumSink sink;
    std::uint16_t result = zem_retry(run, shown(entry.name), [&]() -> std::uint16_t {
        // The sum is cumulative, so each try needs a fresh sink; otherwise bytes of a broken try
        // would spoil the result.
        sink = SumSink();
        zem_progress_start("verify " + shown(entry.name), "bytes", entry.size);
        CmdReceived received;
        std::uint16_t got = cmd_receive_into(entry.name.c_str(), type, sink, &received);
        zem_progress_finish();
        // The size is checked inside the retried step, so a transfer that ended well but with the
        // wrong length reaches zem_retry as a failure, not as a content difference.
        if (got == kLinkOk && !zem_size_matches(entry.size, type, received.line_bytes,
                                                type == kCmdTransferText ? received.lines : 0)) {
            got = kZemSizeMismatch;
        }
        return got;
    });
    if (result != kLinkOk) return result;
    std::string sum = sink.sum.hex();
    // The sums are compared as text, so the manifest must use the same letter case as hex().
    if (sum != entry.sha256) differ({"content", entry.name, entry.sha256, sum});
    return kLinkOk;
}

// Compares one directory in both directions. The result is an error only when the session is over;
// differences and single files that fail leave it at kLinkOk, so run() goes on to the next
// directory.
std::uint16_t VerifyCommand::compare_directory(ZemRun& run, ZemControlPlace& place,
                                               const ZemManifestDirectory& directory) {
    const auto& entries = manifest_.entries;
    std::vector<ZemEntry> listed;
    std::uint16_t result = list(run, place, directory.name, listed);
    if (result != kLinkOk) {
        if (tool_session_over(result)) return result;
        // The directory is not there: it and all it holds are missing (its subdirectories
        // say so themselves).
        differ({"missing-on-control", directory.name, "", ""});
        for (std::size_t i : directory.entries) {
            if (!entries[i].directory()) differ({"missing-on-control", entries[i].name, "", ""});
        }
        return kLinkOk;
    }
    // Keyed by the name within the directory, which is what zem_control_leaf looks up below. The
    // self and parent entries are dropped, or they would show up as missing in the backup.
    std::map<std::string, ZemEntry> on_control;
    for (const ZemEntry& entry : listed) {
        if (entry.name != "." && entry.name != "..") on_control[entry.name] = entry;
    }
    std::string prefix = directory.name.back() == '\\' ? directory.name : directory.name + "\\";
    for (std::size_t i : directory.entries) {
        const ZemManifestEntry& entry = entries[i];
        // Done before the lookup on the control, so the local copy is checked even if the control
        // no longer has the file.
        if (!entry.directory()) check_local_copy(entry);
        auto there = on_control.find(zem_control_leaf(entry.name));
        if (there == on_control.end()) {
            if (!entry.directory()) differ({"missing-on-control", entry.name, "", ""});
            continue;  // a directory that is gone is named when it is visited
        }
        const ZemEntry& control = there->second;
        // A file and a directory have no size, time or content to compare, so a differing kind
        // ends the work on this entry.
        if (control.directory() != entry.directory()) {
            differ({"kind", entry.name, entry.directory() ? "directory" : "file",
                    control.directory() ? "directory" : "file"});
            continue;
        }
        if (entry.directory()) continue;
        // A differing size already settles that the file changed, so its time is not compared and
        // it is not fetched.
        if (control.size != entry.size) {
            differ({"size", entry.name, std::to_string(entry.size), std::to_string(control.size)});
            continue;
        }
        std::string time = zem_iso_time(control.date, control.time);
        // No continue here: a file with another time may still hold the same bytes, and --content
        // goes on to find out.
        if (time != entry.mtime) differ({"time", entry.name, entry.mtime, time});
        if (content_) {
            // Asked before each fetch, as that is the slow part. Returning here also skips the
            // search for files missing in the backup.
            if (run.stop_requested()) return kLinkOk;
            result = compare_content(run, entry);
            // A lost session ends the whole comparison; any other failure is reported for this
            // file, and the next entry follows.
            if (tool_session_over(result)) return result;
            if (result != kLinkOk) run.report_item(shown(entry.name), result);
        }
    }
    // The other direction: what the control lists and the manifest lacks, in name order because
    // the map is sorted.
    for (const auto& [name, control] : on_control) {
        if (in_manifest_.count(prefix + name) == 0) {
            differ({"missing-in-backup", prefix + name, "", ""});
        }
    }
    return kLinkOk;
}

// Remembers the control's current place, visits each directory of the manifest, and puts the place
// back.
std::uint16_t VerifyCommand::run(ZemRun& run) {
    ZemControlPlace place;
    std::uint16_t result = place.remember();
    std::vector<ZemManifestDirectory> directories = zem_manifest_directories(manifest_.entries);
    for (const ZemManifestDirectory& directory : directories) {
        if (result != kLinkOk || run.stop_requested()) break;
        result = compare_directory(run, place, directory);
    }
    // Restoring needs a live session. Its own failure counts only if it ended the session and
    // nothing failed before.
    if (!tool_session_over(result)) {
        std::uint16_t back = place.restore();
        if (result == kLinkOk && tool_session_over(back)) result = back;
    }
    // An error takes precedence over differences, even those already printed.
    if (result != kLinkOk) return result;
    if (differences_ > 0) return kZemReported;
    return kLinkOk;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_verify() {
    return std::make_unique<VerifyCommand>();
}
