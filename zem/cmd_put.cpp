// SPDX-License-Identifier: Apache-2.0
// put: local files sent to the control. Each source is a local file, "-" for standard input,
// or with -r a directory sent with everything below it (the control's directories made as
// needed). The target is the control's name for one file, or a directory of the control
// (ending in "\", "/" or ":", and always with several sources). After each binary file the
// control's listing must give the size sent; a failure of the line is tried again from the
// start (--retries), the half file on the control replaced. -n leaves a file the control
// holds already.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "link/errors.h"
#include "local/wildcards.h"
#include "remote/file_manage.h"
#include "remote/file_send.h"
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
// The longest name the control's listing shows.
constexpr std::size_t kListedNameLength = 20;
// Characters a DOS-like control's names do not hold besides the wildcards and separators.
constexpr char kDoubtfulCharacters[] = " \"+,;<=>[]|";

bool ends_a_directory(const std::string& path) {
    return path.empty() || path.back() == '\\' || path.back() == ':';
}

// What a name of the control sent must be. Returns "" when it is usable, else why not.
std::string refused_name(const std::string& name) {
    if (name.empty()) return "an empty name";
    if (name.find_first_of("*?") != std::string::npos) {
        return "a name of the control cannot hold * or ?";
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') {
            return "a name of the control cannot hold that character";
        }
    }
    return "";
}

class PutCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("SOURCE", args_,
                       "the local files, or - for standard input, then the control's name for "
                       "the file or a directory ending in \\, / or : (default: the file's name)")
            ->required();
        app.add_flag("-t,--text", text_, "send the file's lines as text");
        app.add_flag("-r,--recursive", recursive_, "send directories with everything in them");
        app.add_flag("-n,--no-clobber", no_clobber_, "leave a file the control holds already");
        app.add_flag("--json", json_, "a JSON summary on standard output");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    struct Source {
        std::string local;   // as given
        std::string remote;  // the control's name, ISO 8859-1; a directory for -r
        bool directory = false;
    };

    // Checks the last name of `remote` (ISO 8859-1): refused, or warned about. False when
    // refused (said).
    bool check_name(ZemRun& run, const std::string& remote, const std::string& shown);
    void send_directory(ZemRun& run, ZemTransferReport& report, const fs::path& local,
                        const std::string& remote);
    void send_one(ZemRun& run, ZemTransferReport& report, const std::string& local,
                  const std::string& remote);
    // After a send: 0 when the control's listing gives the size sent. Errors: a failure of
    // the listing, kZemSizeMismatch, kZemNotListed, kZemReported (a refused listing, said).
    std::uint16_t confirm_sent(ZemRun& run, const std::string& remote, const ZemControlSplit& split,
                               std::uint16_t type, const CmdSent& sent);
    // The control's listing of `directory`, read once per run (for -n).
    const std::vector<ZemEntry>* listing_of(const std::string& directory, std::uint16_t& result);

    std::vector<std::string> args_;
    bool text_ = false;
    bool recursive_ = false;
    bool no_clobber_ = false;
    bool json_ = false;
    std::vector<Source> sources_;
    std::map<std::string, std::vector<ZemEntry>> listings_;
};

bool PutCommand::check_name(ZemRun& run, const std::string& remote, const std::string& shown) {
    std::string name = zem_split_control_path(remote).name;
    std::string why = refused_name(name);
    if (!why.empty()) {
        run.report_text(shown + ": " + why);
        return false;
    }
    if (name.size() > kListedNameLength) {
        run.report_text("warning: " + shown + ": the control's listing shows " +
                        std::to_string(kListedNameLength) + " characters of a name");
    }
    bool doubtful =
        name.find_first_of(kDoubtfulCharacters) != std::string::npos ||
        std::any_of(name.begin(), name.end(), [](unsigned char c) { return c >= 0x80; });
    if (doubtful) {
        run.report_text("warning: " + shown + ": a character the control may not hold");
    }
    return true;
}

ZemPrepared PutCommand::prepare(ZemRun& run) {
    std::vector<std::string> given = args_;
    std::string target;
    bool target_given = given.size() >= 2;
    if (target_given) {
        target = given.back();
        given.pop_back();
    }
    std::string latin1;
    std::string bad;
    if (!tool_utf8_to_latin1(zem_control_path(target), latin1, &bad)) {
        run.report_text(target + ": the control's names cannot hold \"" + bad + "\"");
        return ZemPrepared::kUsage;
    }
    target = latin1;
    const bool into_directory = !target_given || ends_a_directory(target) || given.size() > 1;
    if (given.size() > 1 && !ends_a_directory(target)) target += "\\";

    for (const std::string& local : given) {
        Source source;
        source.local = local;
        ZemLocalKind kind = zem_local_kind(local);
        switch (kind) {
            case ZemLocalKind::Regular:
            case ZemLocalKind::StandardStream:
                break;
            case ZemLocalKind::Directory:
                if (!recursive_) {
                    run.report_text(local + ": a directory; give -r to send it");
                    return ZemPrepared::kFailed;
                }
                source.directory = true;
                break;
            case ZemLocalKind::Missing: {
                ZemLocalInput input;
                run.report_local("cannot open", local, input.open(local));
                return ZemPrepared::kLocalFailed;
            }
            case ZemLocalKind::Fifo:
            case ZemLocalKind::CharDevice:
                run.report_text(local + ": " + zem_local_kind_text(kind) +
                                "; give - and redirect it to send what it gives");
                return ZemPrepared::kFailed;
            default:
                run.report_text(local + ": " + zem_local_kind_text(kind) + ", not a file");
                return ZemPrepared::kFailed;
        }
        if (local == kStandardStream && into_directory) {
            run.report_text("-: give the control's name for standard input");
            return ZemPrepared::kUsage;
        }
        std::string base = fs::path(local).filename().string();
        if (base.empty()) base = fs::path(local).parent_path().filename().string();
        std::string name;
        if (!tool_utf8_to_latin1(base, name, &bad)) {
            run.report_text(local + ": the control's names cannot hold \"" + bad + "\"");
            return ZemPrepared::kUsage;
        }
        if (source.directory) {
            // Into a directory named with its final separator, the directory goes in under its
            // own name; otherwise the target is the directory its files go to (as cp -r).
            source.remote = into_directory ? zem_join_control_path(target, name) : target;
            if (source.remote.empty()) source.remote = name;
        } else {
            source.remote = into_directory ? zem_join_control_path(target, name) : target;
            if (!check_name(run, source.remote, tool_control_text(source.remote))) {
                return ZemPrepared::kUsage;
            }
        }
        sources_.push_back(source);
    }
    return ZemPrepared::kGo;
}

const std::vector<ZemEntry>* PutCommand::listing_of(const std::string& directory,
                                                    std::uint16_t& result) {
    result = kLinkOk;
    auto found = listings_.find(directory);
    if (found != listings_.end()) return &found->second;
    std::vector<ZemEntry> entries;
    result = zem_list_control_directory(directory, entries);
    // A directory that is not there yet holds nothing.
    if (result != kLinkOk && tool_session_over(result)) return nullptr;
    if (result != kLinkOk) entries.clear();
    result = kLinkOk;
    return &listings_.emplace(directory, std::move(entries)).first->second;
}

// The control's name as the control takes it (upper-cased unless --keep-case).
std::string as_sent(const std::string& remote) {
    if (!cmd_name_fits(remote.c_str())) return remote;
    char name[kCmdNameFieldSize] = {};
    cmd_normalise_name(name, remote.c_str());
    return name;
}

std::uint16_t PutCommand::confirm_sent(ZemRun& run, const std::string& remote,
                                       const ZemControlSplit& split, std::uint16_t type,
                                       const CmdSent& sent) {
    // The control's listing must give the size sent. One reading that shows the file with that
    // size confirms it (a loss on the line does not make up the right size); else the listing
    // is read until two readings agree before the send is judged. A listing that fails on the
    // line (a damaged reply among them) is tried again with the whole send; one the control
    // refuses leaves the send unconfirmed, which is a failure too. Only a name longer than the
    // listing shows cannot be compared.
    std::vector<ZemEntry> entries;
    std::uint16_t listed = zem_list_control_directory_once(split.directory, entries);
    if (listed == kLinkOk) {
        const ZemEntry* entry = zem_find_entry(entries, split.name);
        if (entry && zem_size_matches(entry->size, type, sent.line_bytes, sent.lines)) {
            return kLinkOk;
        }
    }
    if (!tool_session_over(listed)) listed = zem_list_control_directory(split.directory, entries);
    if (listed != kLinkOk) {
        if (tool_session_over(listed) || zem_worth_retry(listed)) return listed;
        run.report_text(tool_control_text(remote) +
                        ": sent, but its size cannot be checked: the control's listing: " +
                        zem_result_text(listed));
        return kZemReported;
    }
    const ZemEntry* entry = zem_find_entry(entries, split.name);
    if (!entry) return split.name.size() > kListedNameLength ? kLinkOk : kZemNotListed;
    if (!zem_size_matches(entry->size, type, sent.line_bytes, sent.lines)) return kZemSizeMismatch;
    return kLinkOk;
}

void PutCommand::send_one(ZemRun& run, ZemTransferReport& report, const std::string& local,
                          const std::string& given) {
    const std::string remote = as_sent(given);
    const std::uint16_t type = text_ ? kCmdTransferText : kCmdTransferBinary;
    const ZemControlSplit split = zem_split_control_path(remote);
    if (no_clobber_) {
        std::uint16_t listed = kLinkOk;
        const std::vector<ZemEntry>* entries = listing_of(split.directory, listed);
        if (!entries) {
            report.failed(remote, remote, local, listed, 0);
            return;
        }
        if (zem_find_entry(*entries, split.name)) {
            report.skipped(tool_control_text(remote), "the control holds it already");
            return;
        }
    }
    std::uint64_t bytes = 0;
    int tries = 0;
    report.start();
    auto attempt = [&]() -> std::uint16_t {
        // A send tried again goes in smaller pieces, which a noisy line damages less often.
        const std::size_t piece = tries++ == 0 ? kCmdFileDataSize : kCmdRetryPieceSize;
        ZemLocalInput input;
        if (int opened = input.open(local)) return run.report_local("cannot open", local, opened);
        zem_progress_start("put " + tool_control_text(remote), "bytes",
                           input.size() > 0 ? static_cast<std::uint64_t>(input.size()) : 0);
        CmdSent sent;
        std::uint16_t result = cmd_send_from(input.stream(), remote.c_str(), type, &sent, piece);
        zem_progress_finish();
        bytes = sent.line_bytes;
        if (result == kCtlAccessFailed) {
            return run.report_local("cannot read", local, errno != 0 ? errno : EIO);
        }
        if (result != kLinkOk) return result;
        return confirm_sent(run, remote, split, type, sent);
    };
    // Standard input cannot be read a second time: it is sent once.
    std::uint16_t result =
        local == kStandardStream ? attempt() : zem_retry(run, tool_control_text(remote), attempt);
    if (result == kLinkOk) {
        report.done(remote, local, bytes);
    } else {
        report.failed(remote, remote, local, result, bytes);
    }
}

void PutCommand::send_directory(ZemRun& run, ZemTransferReport& report, const fs::path& local,
                                const std::string& remote) {
    std::string shown = tool_control_text(remote);
    if (!cmd_name_fits(zem_join_control_path(remote, "X").c_str())) {
        report.failed_text(shown, "too deep for the control's names; left out", kZemReported);
        return;
    }
    std::uint16_t made = cmd_make_directory(remote.c_str());
    if (made != kLinkOk && made != kCtlExists) {
        report.failed_text(shown, zem_result_text(made), made);
        return;
    }
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(local, error)) entries.push_back(entry);
    if (error) {
        run.report_local("cannot read", local.string(), error.value());
        report.failed_text(local.string(), "", kZemLocalFailed);
        return;
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
        if (run.stop_requested()) return;
        std::string name;
        std::string bad;
        std::string path = entry.path().string();
        if (!tool_utf8_to_latin1(entry.path().filename().string(), name, &bad)) {
            report.failed_text(path, "the control's names cannot hold \"" + bad + "\"",
                               kZemReported);
            continue;
        }
        std::string child = zem_join_control_path(remote, name);
        ZemLocalKind kind = zem_local_kind(path);
        if (kind == ZemLocalKind::Directory && !entry.is_symlink()) {
            send_directory(run, report, entry.path(), child);
        } else if (kind == ZemLocalKind::Regular) {
            if (!check_name(run, child, tool_control_text(child))) {
                report.failed_text(path, "left out", kZemReported);
                continue;
            }
            send_one(run, report, path, child);
        } else {
            report.skipped(path, std::string(zem_local_kind_text(kind)) + ", left out");
        }
    }
}

std::uint16_t PutCommand::run(ZemRun& run) {
    ZemTransferReport report(run, "put", ZemLogDirection::kToControl, json_);
    for (const Source& source : sources_) {
        if (run.stop_requested()) break;
        if (source.directory) {
            send_directory(run, report, source.local, source.remote);
        } else {
            send_one(run, report, source.local, source.remote);
        }
    }
    return report.finish();
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_put() {
    return std::make_unique<PutCommand>();
}
