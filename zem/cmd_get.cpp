// SPDX-License-Identifier: Apache-2.0
// get: files fetched from the control. Each source is a control path ("/" for "\"), whose
// last name may hold the wildcards "*" and "?" (matched on the control's listing of its
// directory) or, with -r, name a directory fetched with everything below it. The target is a
// local file, a directory for the files, or "-" for standard output. Each file is checked
// against the size the control's listing gives, tried again after a failure of the line
// (--retries), logged, and named with -v.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/errors.h"
#include "local/wildcards.h"
#include "remote/file_receive.h"
#include "remote/file_transfer.h"
#include "remote/request.h"
#include "tool/control_text.h"
#include "tool/login.h"
#include "zem/commands.h"
#include "zem/control_path.h"
#include "zem/listing.h"
#include "zem/local_file.h"
#include "zem/progress.h"
#include "zem/retry.h"
#include "zem/run.h"
#include "zem/size_check.h"
#include "zem/transfer_report.h"

namespace fs = std::filesystem;

namespace {

constexpr char kStandardStream[] = "-";

// A control name that can be a local name: not empty, no "." or "..", no separator, no
// control character. Another could lead the file out of the target directory.
bool usable_local_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// True when `path` is written through as a stream rather than put in place.
bool writes_through(const std::string& path) {
    switch (zem_local_kind(path)) {
        case ZemLocalKind::StandardStream:
        case ZemLocalKind::Fifo:
        case ZemLocalKind::CharDevice:
            return true;
        default:
            return false;
    }
}

bool is_directory(const std::string& path) {
    return zem_local_kind(path) == ZemLocalKind::Directory;
}

std::string local_join(const std::string& directory, const std::string& name) {
    return (fs::path(directory) / name).string();
}

class GetCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("SOURCE", args_,
                       "the control's files (PLC:\\CYCLE.SYS, NC:/*.NC), then the local file "
                       "or directory, or - for standard output (default: the files' names, here)")
            ->required();
        app.add_flag("-t,--text", text_, "the control's lines as a text file with LF line ends");
        app.add_flag("-f,--force", force_, "replace a local file of that name");
        app.add_flag("-r,--recursive", recursive_, "fetch directories with everything in them");
        app.add_flag("--json", json_, "a JSON summary on standard output");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    // One source as the control names it and where its files go.
    void fetch_source(ZemRun& run, ZemTransferReport& report, const std::string& source);
    void fetch_directory(ZemRun& run, ZemTransferReport& report, const std::string& remote,
                         const std::string& local);
    // `relist`, when given, reads the listing again (until two readings agree) and gives the
    // file's size there, or -1: asked once when a fetch does not match the size `listed`
    // gave, which may come from a reading a loss on the line damaged.
    void fetch_one(ZemRun& run, ZemTransferReport& report, const std::string& remote,
                   const std::string& local, const ZemEntry* listed,
                   const std::function<std::int64_t(std::uint16_t&)>& relist = nullptr);
    // Where the file `name` of a source goes.
    std::string target_for(const std::string& name) const;

    std::vector<std::string> args_;
    bool text_ = false;
    bool force_ = false;
    bool recursive_ = false;
    bool json_ = false;
    // Set by prepare.
    std::vector<std::string> sources_;  // control paths, ISO 8859-1
    std::string target_;                // "" for here
    bool into_directory_ = false;       // the target is a directory for the files
};

// The local name of the control's name `name` (ISO 8859-1).
std::string local_name_of(const std::string& name) {
    return tool_latin1_to_utf8(name);
}

std::string GetCommand::target_for(const std::string& name) const {
    if (target_ == kStandardStream) return target_;
    if (into_directory_) {
        return target_.empty() ? local_name_of(name) : local_join(target_, local_name_of(name));
    }
    return target_;
}

ZemPrepared GetCommand::prepare(ZemRun& run) {
    std::vector<std::string> given = args_;
    if (given.size() >= 2) {
        target_ = given.back();
        given.pop_back();
    }
    if (json_ && target_ == kStandardStream) {
        run.report_text("--json and - both want standard output");
        return ZemPrepared::kUsage;
    }
    bool many = given.size() > 1 || recursive_;
    for (const std::string& source : given) {
        std::string latin1;
        std::string bad;
        if (!tool_utf8_to_latin1(zem_control_path(source), latin1, &bad)) {
            run.report_text(source + ": the control's names cannot hold \"" + bad + "\"");
            return ZemPrepared::kUsage;
        }
        ZemControlSplit split = zem_split_control_path(latin1);
        if (split.name.empty() && !recursive_) {
            run.report_text(source + ": name a file of the control, or give -r for a directory");
            return ZemPrepared::kUsage;
        }
        if (loc_has_wildcard(split.name.c_str())) many = true;
        sources_.push_back(latin1);
    }
    into_directory_ = target_.empty() || (target_ != kStandardStream && is_directory(target_));
    if (many && !into_directory_ && target_ != kStandardStream) {
        // Several files go into a directory, which -r of one directory may make.
        if (!(recursive_ && given.size() == 1 &&
              zem_local_kind(target_) == ZemLocalKind::Missing)) {
            run.report_text(target_ + ": not a directory");
            return ZemPrepared::kUsage;
        }
    }
    // One plain file onto a local file that is there: refused before the port opens.
    if (!many && !force_) {
        std::string local = target_for(zem_split_control_path(sources_.front()).name);
        if (zem_local_kind(local) == ZemLocalKind::Regular) {
            run.report_text(local + " exists; give --force to replace it");
            return ZemPrepared::kFailed;
        }
    }
    return ZemPrepared::kGo;
}

void GetCommand::fetch_one(ZemRun& run, ZemTransferReport& report, const std::string& remote,
                           const std::string& local, const ZemEntry* listed,
                           const std::function<std::int64_t(std::uint16_t&)>& relist) {
    const std::uint16_t type = text_ ? kCmdTransferText : kCmdTransferBinary;
    std::int64_t size = listed ? static_cast<std::int64_t>(listed->size) : -1;
    bool relisted = !relist;
    std::uint64_t bytes = 0;
    report.start();
    auto attempt = [&]() -> std::uint16_t {
        ZemLocalOutput output;
        int opened = output.open(local, force_);
        if (opened == EEXIST) {
            run.report_text(local + " exists; give --force to replace it");
            return kZemReported;
        }
        if (opened != 0) return run.report_local("cannot create", local, opened);
        zem_progress_start("get " + tool_control_text(remote), "bytes",
                           size > 0 ? static_cast<std::uint64_t>(size) : 0);
        CmdReceived got;
        // The listed size lets the library refuse a piece that came short on the line.
        std::uint16_t received = cmd_receive_into(remote.c_str(), type, output, &got, size);
        zem_progress_finish();
        bytes = output.bytes();
        if (output.error() != 0)
            return run.report_local("cannot write", output.path(), output.error());
        if (received != kLinkOk) return received;
        if (!zem_size_matches(size, type, got.line_bytes, got.lines)) {
            if (relisted) return kZemSizeMismatch;
            relisted = true;
            std::uint16_t read_again = kLinkOk;
            size = relist(read_again);
            if (read_again != kLinkOk) return read_again;
            // A file the listing no longer shows has no size to pass the fetch with.
            if (size < 0 || !zem_size_matches(size, type, got.line_bytes, got.lines)) {
                return kZemSizeMismatch;
            }
        }
        int committed = output.commit();
        if (committed == EEXIST) {
            run.report_text(local + " appeared meanwhile; give --force to replace it");
            return kZemReported;
        }
        if (committed != 0) return run.report_local("cannot write", output.path(), committed);
        return kLinkOk;
    };
    // What went through a stream cannot be taken back: a fetch to standard output, a FIFO or
    // a device is made once.
    std::uint16_t result =
        writes_through(local) ? attempt() : zem_retry(run, tool_control_text(remote), attempt);
    if (result == kLinkOk) {
        report.done(remote, local, bytes);
    } else {
        report.failed(remote, remote, local, result, bytes);
    }
}

void GetCommand::fetch_directory(ZemRun& run, ZemTransferReport& report, const std::string& remote,
                                 const std::string& local) {
    if (!cmd_name_fits(zem_join_control_path(remote, "X").c_str())) {
        report.failed_text(tool_control_text(remote), "too deep for the control's names; left out",
                           kZemReported);
        return;
    }
    std::vector<ZemEntry> entries;
    std::uint16_t listed = zem_list_retried(run, tool_control_text(remote), remote + "\\", entries);
    if (listed != kLinkOk) {
        report.failed_text(tool_control_text(remote), zem_result_text(listed), listed);
        return;
    }
    if (local != kStandardStream) {
        std::error_code error;
        fs::create_directory(local, error);
        if (error) {
            run.report_local("cannot create", local, error.value());
            report.failed_text(local, "", kZemLocalFailed);
            return;
        }
    }
    for (const ZemEntry& entry : entries) {
        if (run.stop_requested()) return;
        if (entry.name == "." || entry.name == "..") continue;
        std::string child = zem_join_control_path(remote + "\\", entry.name);
        if (!usable_local_name(entry.name)) {
            report.failed_text(tool_control_text(child),
                               "a name that cannot be stored on the PC; left out", kZemReported);
            continue;
        }
        std::string target =
            local == kStandardStream ? local : local_join(local, local_name_of(entry.name));
        if (entry.directory()) {
            fetch_directory(run, report, child, target);
        } else {
            fetch_one(run, report, child, target, &entry);
        }
    }
}

void GetCommand::fetch_source(ZemRun& run, ZemTransferReport& report, const std::string& source) {
    ZemControlSplit split = zem_split_control_path(source);
    if (split.name.empty()) {  // a directory named by its final "\" or ":", with -r
        std::string directory = zem_control_directory(split.directory);
        std::string base = zem_split_control_path(directory).name;
        std::string local = target_ == kStandardStream         ? target_
                            : into_directory_ && !base.empty() ? target_for(base)
                                                               : (target_.empty() ? "." : target_);
        fetch_directory(run, report, directory, local);
        return;
    }
    std::vector<ZemEntry> entries;
    const std::string listed_item =
        tool_control_text(split.directory.empty() ? source : split.directory);
    const bool wild = loc_has_wildcard(split.name.c_str());
    // A plain name needs only its own entry: one reading that shows it is taken, and read again
    // only when the fetch does not match its size. A name that reading does not show, and the
    // listing a wildcard is matched against, are read until two readings agree, since a loss
    // on the line can shift a name.
    std::uint16_t listed = kLinkOk;
    bool read_until_agreed = wild;
    if (!wild) {
        listed = zem_list_retried_once(run, listed_item, split.directory, entries);
        read_until_agreed = listed == kLinkOk && !zem_find_entry(entries, split.name);
    }
    if (read_until_agreed) listed = zem_list_retried(run, listed_item, split.directory, entries);
    // Without its listing a file would come unchecked: a listing that fails on the line ends
    // the fetch. One the control refuses leaves a plain name fetched without a size.
    if (listed != kLinkOk && (wild || tool_session_over(listed) || zem_worth_retry(listed))) {
        report.failed_text(listed_item, zem_result_text(listed), listed);
        return;
    }
    if (!wild) {
        const ZemEntry* entry = listed == kLinkOk ? zem_find_entry(entries, split.name) : nullptr;
        if (entry && entry->directory()) {
            if (!recursive_) {
                report.failed_text(tool_control_text(source), "a directory; give -r to fetch it",
                                   kZemReported);
                return;
            }
            std::string local = into_directory_ ? target_for(entry->name) : target_;
            fetch_directory(run, report, zem_control_directory(source), local);
            return;
        }
        // A name the listing does not show (longer than it shows, or not there) is fetched
        // without a size to compare; the control says when it has no such file.
        auto relist = [&](std::uint16_t& result) -> std::int64_t {
            std::vector<ZemEntry> again;
            result = zem_list_control_directory(split.directory, again);
            if (result != kLinkOk) return -1;
            const ZemEntry* found = zem_find_entry(again, split.name);
            return found ? static_cast<std::int64_t>(found->size) : -1;
        };
        fetch_one(run, report, source, target_for(split.name), entry, relist);
        return;
    }
    bool matched = false;
    for (const ZemEntry& entry : entries) {
        if (run.stop_requested()) return;
        if (!loc_wild_match(entry.name.c_str(), split.name.c_str())) continue;
        if (entry.directory() && !recursive_) continue;
        if (entry.name == "." || entry.name == "..") continue;
        matched = true;
        std::string remote = split.directory + entry.name;
        if (!usable_local_name(entry.name)) {
            report.failed_text(tool_control_text(remote),
                               "a name that cannot be stored on the PC; left out", kZemReported);
            continue;
        }
        if (entry.directory()) {
            fetch_directory(run, report, remote, target_for(entry.name));
        } else {
            fetch_one(run, report, remote, target_for(entry.name), &entry);
        }
    }
    if (!matched) report.failed_text(tool_control_text(source), "no file matches", kZemReported);
}

std::uint16_t GetCommand::run(ZemRun& run) {
    ZemTransferReport report(run, "get", ZemLogDirection::kFromControl, json_);
    for (const std::string& source : sources_) {
        if (run.stop_requested()) break;
        fetch_source(run, report, source);
    }
    return report.finish();
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_get() {
    return std::make_unique<GetCommand>();
}
