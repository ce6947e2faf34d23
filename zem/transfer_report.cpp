// SPDX-License-Identifier: Apache-2.0
#include "zem/transfer_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "link/errors.h"
#include "tool/control_text.h"
#include "tool/login.h"
#include "zem/progress.h"
#include "zem/run.h"

namespace {

// A name or a line of -v on standard error, between progress lines.
void say(const std::string& line) {
    zem_progress_clear_line();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Sorts out the failures that finish() reports as the line's: a transfer the listing does not
// confirm, one already reported as such, or a code after which the session is over. kLinkOk is
// ruled out before tool_session_over is asked.
bool is_line_failure(std::uint16_t result) {
    return zem_unconfirmed(result) || result == kZemLineReported ||
           (result != kLinkOk && tool_session_over(result));
}

}  // namespace

ZemTransferReport::ZemTransferReport(ZemRun& run, const char* command, ZemLogDirection direction,
                                     bool json)
    : run_(run), command_(command), direction_(direction), json_(json) {
    // Gives the log a valid starting time even when start() is not called before the first result.
    started_ = std::chrono::steady_clock::now();
}

// Call it before each file; otherwise the logged seconds also cover the files before it.
void ZemTransferReport::start() {
    started_ = std::chrono::steady_clock::now();
}

void ZemTransferReport::log(const std::string& remote, const std::string& local,
                            std::uint64_t bytes, std::uint16_t result, const std::string& text) {
    ZemLogRecord record;
    record.command = command_;
    record.direction = direction_;
    // The control's names arrive as ISO 8859-1, while the JSON needs UTF-8. The local path is
    // passed on unchanged.
    record.remote = tool_latin1_to_utf8(remote);
    record.local = local;
    record.bytes = bytes;
    record.result = result;
    record.text = text;
    record.seconds = zem_log_seconds_since(started_);
    zem_log(record);
}

void ZemTransferReport::done(const std::string& remote, const std::string& local,
                             std::uint64_t bytes) {
    ++done_;
    bytes_ += bytes;
    run_.item_done();
    log(remote, local, bytes, kLinkOk, "done");
    if (run_.common().verbose) {
        // Names the file by where it now is: the local path when fetching, the control's name when
        // sending.
        say(direction_ == ZemLogDirection::kFromControl ? local : tool_control_text(remote));
    }
    // Each file done adds exactly one outcome, since finish() gets the number of failures by
    // subtracting done_ from the outcomes.
    outcomes_.push_back({tool_latin1_to_utf8(remote), local, bytes, kLinkOk, "done"});
}

// Adds no outcome and no log line, so a skipped file shows in the summary only as a count.
void ZemTransferReport::skipped(const std::string& name, const std::string& why) {
    ++skipped_;
    if (run_.common().verbose) say(name + ": " + why);
}

void ZemTransferReport::failed(const std::string& item, const std::string& remote,
                               const std::string& local, std::uint16_t result,
                               std::uint64_t bytes) {
    // The caller has already told the user about these two results, so the log and summary get a
    // short general text instead.
    std::string text = result == kZemLocalFailed ? "local failure"
                       : result == kZemReported  ? "refused"
                                                 : zem_result_text(result);
    log(remote, local, bytes, result, text);
    count_failure(result);
    // Both branches mark the run as having failed items; they differ in whether a message is
    // printed.
    if (result == kZemLocalFailed || result == kZemReported) {
        run_.report_item_failed();  // said already
    } else {
        run_.report_item(tool_control_text(item), text);
    }
    outcomes_.push_back({tool_latin1_to_utf8(remote), local, bytes, result, text});
}

// Writes no line to the transfer log, since nothing was transferred. Unlike failed(), it still
// prints the text for kZemReported; only kZemLocalFailed keeps it quiet.
void ZemTransferReport::failed_text(const std::string& item, const std::string& text,
                                    std::uint16_t result) {
    count_failure(result);
    if (result == kZemLocalFailed) {
        run_.report_item_failed();  // said already
    } else {
        run_.report_item(item, text);
    }
    outcomes_.push_back({item, "", 0, result, text});
}

// The flags add up over all files, so a mixed run can set several, and finish() ranks them.
// Whatever is neither local nor of the line counts as a refusal.
void ZemTransferReport::count_failure(std::uint16_t result) {
    if (result == kZemLocalFailed) {
        local_failed_ = true;
    } else if (is_line_failure(result)) {
        line_failed_ = true;
    } else {
        refused_ = true;
    }
}

std::uint16_t ZemTransferReport::finish() {
    if (json_) {
        nlohmann::ordered_json summary;
        summary["command"] = command_;
        summary["done"] = done_;
        summary["skipped"] = skipped_;
        // With 3 files done and 2 failed there are 5 outcomes, and 5 - 3 gives 2.
        summary["failed"] = outcomes_.size() - done_;
        summary["bytes"] = bytes_;
        nlohmann::ordered_json files = nlohmann::ordered_json::array();
        for (const Outcome& o : outcomes_) {
            nlohmann::ordered_json file;
            file["remote"] = o.remote;
            file["local"] =
                o.local.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(o.local);
            file["bytes"] = o.bytes;
            file["result"] = o.result;
            file["text"] = o.text;
            files.push_back(file);
        }
        summary["files"] = files;
        // Printed before the result is chosen, so a failed run has its summary too. Bytes that are
        // not UTF-8 are replaced, because dump() would otherwise throw on them.
        std::printf(
            "%s\n",
            summary.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    }
    if (!local_failed_ && !line_failed_ && !refused_) return kLinkOk;
    // The run already holds the failed and done items from the calls above, so no failure code is
    // needed here.
    if (done_ > 0) return kLinkOk;  // items failed and some done: exit 5
    // With nothing done, a local failure outranks one of the line, and that outranks a refusal:
    // one local failure and two refusals return kZemLocalFailed.
    if (local_failed_) return kZemLocalFailed;
    if (line_failed_) return kZemLineReported;
    return kZemReported;
}
