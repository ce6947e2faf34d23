// SPDX-License-Identifier: Apache-2.0
// Feeding an NC program to the control line by line. The control takes lines while its buffer
// has room and reports with M_DR when it is ready again, however long the machine takes to
// cut what it holds. Only ESC and Ctrl-C (and SIGTERM) stop a feed; every stop tells the
// control (T_BD 111 while lines are open, then the cancel) and logs out, and the summary says
// how far the feed came and how to resume it there.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "link/errors.h"
#include "link/link.h"
#include "local/text_reader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/input_stream.h"
#include "platform/keyboard.h"
#include "platform/stop_request.h"
#include "remote/nc_program.h"
#include "remote/text_line.h"
#include "serial/stopwatch.h"
#include "zem/commands.h"
#include "zem/progress.h"
#include "zem/run.h"

namespace {

constexpr char kStandardInput[] = "-";
// The program's name for the control when it comes on standard input and --name is not given.
constexpr char kStandardInputName[] = "STDIN.NC";
constexpr std::uint64_t kNsPerSecond = 1000000000;
constexpr std::uint64_t kNsPerTenth = 100000000;
constexpr std::uint16_t kWriterWaitTicks = kStopwatchTicksPerSecond;

// What a look through a regular file before the line is up finds.
struct ProgramScan {
    std::uint32_t lines = 0;
    std::uint32_t block_line = 0;  // the first line with the --from-block number, 0 for none
};

// Counts the program's lines as the feed does (pieces of a long line make one line) and
// finds the first line with block number `block` (when `find_block`). Errors: false when
// the file cannot be read.
bool scan_program(std::FILE* file, bool find_block, std::uint32_t block, ProgramScan& scan) {
    LocTextReader reader;
    loc_text_attach(reader, file);
    char line[kCmdNcLineLength + 1];
    CmdTextLine piece;
    bool goes_on = false;
    CmdLineRead got;
    while ((got = cmd_read_text_line(reader, line, kCmdNcLineLength, piece)) ==
           CmdLineRead::kLine) {
        if (!goes_on) {
            ++scan.lines;
            std::uint32_t number = 0;
            if (find_block && scan.block_line == 0 && cmd_nc_block_number(line, number) &&
                number == block) {
                scan.block_line = scan.lines;
            }
        }
        goes_on = piece.length_as_read == piece.length;
    }
    loc_text_close(reader);
    return got == CmdLineRead::kEnd;
}

// "N1234" or "1234" as a block number. Errors: false for anything else.
bool parse_block(const std::string& text, std::uint32_t& number) {
    std::string digits = text;
    if (!digits.empty() && (digits[0] == 'N' || digits[0] == 'n')) digits.erase(0, 1);
    if (digits.empty() || digits.size() > 9) return false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    number = static_cast<std::uint32_t>(std::stoul(digits));
    return true;
}

// 287821 as "287,821".
std::string grouped(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A word for a shell: as it stands when it holds only safe characters, else in quotes.
std::string shell_word(const std::string& word) {
    bool plain = !word.empty();
    for (char c : word) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::strchr("._/-+:,=@%", c) != nullptr;
        if (!safe) plain = false;
    }
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string minutes_seconds(std::uint64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, seconds / 60, seconds % 60);
    return text;
}

// The progress line of the feed: the program's line, its block number, and the time the
// feed has waited for the control's ready while its buffer is full.
struct FeedProgress {
    std::uint64_t waiting_since_ns = 0;  // 0 while the buffer is not full
    bool waited_for_ready = false;       // the last wait was one for ready
};

FeedProgress feed_progress;

void observe_feed(const LinkProgress&) {
    CmdNcPosition position = cmd_nc_position();
    if (cmd_nc_state == kNcBufferFull) {
        std::uint64_t now = plat_monotonic_ns();
        if (feed_progress.waiting_since_ns == 0) feed_progress.waiting_since_ns = now;
        feed_progress.waited_for_ready = true;
        std::uint64_t waited = (now - feed_progress.waiting_since_ns) / kNsPerSecond;
        zem_progress_note("buffer full, waiting " + minutes_seconds(waited),
                          "full " + minutes_seconds(waited));
    } else {
        feed_progress.waiting_since_ns = 0;
        feed_progress.waited_for_ready = false;
        zem_progress_note(position.has_block ? "N" + std::to_string(position.block) : "");
    }
    zem_progress_set(position.line);
}

class DncCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("FILE", file_,
                       "the NC program: a text file, a FIFO, or - for standard input")
            ->required();
        CLI::Option* from_line =
            app.add_option("--from-line", from_line_,
                           "start at this line of the program (counted from 1); the lines "
                           "before are read, not sent")
                ->check(CLI::Range(1u, 4000000000u));
        app.add_option("--from-block", from_block_,
                       "start at the first line whose block number is this one (N1234)")
            ->excludes(from_line);
        app.add_option("--ready-timeout", ready_timeout_,
                       "give up when the control's full buffer has no room again within "
                       "SECONDS (default: wait as long as the machine takes)")
            ->check(CLI::Range(1u, 3000000u));
        app.add_option("--name", name_,
                       "the program's name for the control (default: the file's name, " +
                           std::string(kStandardInputName) + " for standard input)");
        app.add_flag("--json", json_, "the summary as one JSON object on standard output");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    ZemPrepared prepare_file(ZemRun& run);
    std::uint16_t open_program(ZemRun& run, std::FILE*& program);
    std::uint16_t feed(ZemRun& run);
    std::string stop_reason(std::uint16_t result) const;
    std::string resume_command(std::uint32_t line) const;
    void summarise(ZemRun& run, std::uint16_t result, double seconds);

    std::string file_;
    std::uint32_t from_line_ = 0;
    std::string from_block_;
    std::uint32_t ready_timeout_ = 0;
    std::string name_;
    bool json_ = false;

    std::uint32_t block_ = 0;        // --from-block as a number
    std::uint32_t total_lines_ = 0;  // 0 when not known (a stream)
    std::FILE* fifo_ = nullptr;      // a FIFO opened before the line is up
    bool stream_ = false;            // standard input or a FIFO: read once, as it comes
    bool skip_failed_ = false;       // the program ended before the line to start from
    std::uint32_t skipped_ = 0;      // lines read, not sent, before the feed's first
};

ZemPrepared DncCommand::prepare(ZemRun& run) {
    if (!from_block_.empty() && !parse_block(from_block_, block_)) {
        run.report_text("--from-block " + from_block_ + ": not a block number such as N1234");
        return ZemPrepared::kUsage;
    }
    if (name_.empty()) {
        name_ = file_ == kStandardInput ? kStandardInputName
                                        : std::filesystem::path(file_).filename().string();
    }
    if (file_ == kStandardInput) {
        if (plat_stdin_is_terminal()) {
            run.report_text("standard input is a terminal: give the program through a pipe");
            return ZemPrepared::kFailed;
        }
        stream_ = true;
        return ZemPrepared::kGo;
    }
    return prepare_file(run);
}

ZemPrepared DncCommand::prepare_file(ZemRun& run) {
    std::FILE* file = nullptr;
    PlatInputKind kind = PlatInputKind::kRegular;
    int error = plat_open_input(file_.c_str(), file, kind);
    if (error == ENOTSUP) {
        run.report_text(file_ + ": not a regular file or a FIFO");
        return ZemPrepared::kFailed;
    }
    if (error != 0) {
        run.report_text(file_ + ": no such file, or it cannot be read");
        return ZemPrepared::kFailed;
    }
    if (kind == PlatInputKind::kFifo) {
        fifo_ = file;
        stream_ = true;
        return ZemPrepared::kGo;
    }
    ProgramScan scan;
    if (!scan_program(file, !from_block_.empty(), block_, scan)) {
        run.report_text(file_ + ": no such file, or it cannot be read");
        return ZemPrepared::kFailed;
    }
    total_lines_ = scan.lines;
    if (from_line_ > scan.lines) {
        run.report_text("--from-line " + std::to_string(from_line_) + ": the program has " +
                        std::to_string(scan.lines) + " lines");
        return ZemPrepared::kFailed;
    }
    if (!from_block_.empty() && scan.block_line == 0) {
        run.report_text("--from-block N" + std::to_string(block_) + ": no line of " + file_ +
                        " has that block number");
        return ZemPrepared::kFailed;
    }
    return ZemPrepared::kGo;
}

// The program's stream, once the line is up: a FIFO waits here for its writer (a stop key
// ends the wait, 24), standard input and files are opened at once. Errors: 24; kZemLocalFailed
// (reported) when the program cannot be opened.
std::uint16_t DncCommand::open_program(ZemRun& run, std::FILE*& program) {
    program = nullptr;
    if (file_ == kStandardInput) {
        program = plat_stdin_stream();
        if (!program) return run.report_local("cannot read", "standard input", errno);
        return kLinkOk;
    }
    if (fifo_) {
        PlatInputWake writer(fifo_);
        while (!writer.ready()) {
            if (link_key_waiting()) {
                link_read_key();
                return kLinkKeyPressed;
            }
            PlatWakeSources wake;
            wake.keyboard = &plat_keyboard();
            wake.line = &writer;
            plat_wait(wake, plat_ticks(), kWriterWaitTicks);
        }
        if (int error = plat_input_make_blocking(fifo_); error != 0) {
            return run.report_local("cannot read", file_, error);
        }
        program = fifo_;
        fifo_ = nullptr;
        return kLinkOk;
    }
    program = std::fopen(file_.c_str(), "rb");
    if (!program) return run.report_local("cannot read", file_, errno);
    return kLinkOk;
}

// The feed from its start to its end or stop. Returns the result that ended it.
std::uint16_t DncCommand::feed(ZemRun& run) {
    // A feed begins from a cancelled one: whatever the control still holds of an earlier feed
    // is cancelled first, so this one starts clean.
    std::uint16_t result = cmd_nc_clear();
    std::FILE* program = nullptr;
    if (result == kLinkOk) result = open_program(run, program);
    // The program goes by its own name; the file is opened here, so that a path of any
    // length reaches it.
    if (result == kLinkOk) result = cmd_nc_start_source(name_.c_str(), program);
    if (result == kLinkOk && from_line_ > 1) result = cmd_nc_skip_to_line(from_line_);
    if (result == kLinkOk && !from_block_.empty()) result = cmd_nc_skip_to_block(block_);
    skip_failed_ = result == kPcProgramEnd && !cmd_nc_ended_early();
    skipped_ = cmd_nc_position().line;
    if (result == kLinkOk) zem_progress_start_from(skipped_);
    if (result == kLinkOk && run.stop_requested()) result = kLinkKeyPressed;
    if (result == kLinkOk) result = cmd_nc_go();
    if (result == kLinkOk) result = cmd_nc_run();
    return result;
}

std::string DncCommand::stop_reason(std::uint16_t result) const {
    if (result == kLinkKeyPressed || (result == kPcTransmissionBroken && cmd_nc_broken_by_pc())) {
        switch (plat_stop_signal()) {
            case SIGINT:
                return "stopped by Ctrl-C";
            case SIGTERM:
                return "stopped by SIGTERM";
            default:
                return "stopped by ESC";
        }
    }
    if (result == kLinkNoResponse && feed_progress.waited_for_ready && ready_timeout_ != 0) {
        return "the control's buffer had no room again within " + std::to_string(ready_timeout_) +
               " s (--ready-timeout)";
    }
    if (skip_failed_ && !from_block_.empty()) {
        return "no line of the program has the block number N" + std::to_string(block_);
    }
    if (skip_failed_) return "the program has fewer than " + std::to_string(from_line_) + " lines";
    if (cmd_nc_ended_early()) {
        return "the control ended the program early: " + zem_result_text(result);
    }
    if (result == kCtlCannotOpen) return "the program cannot be read on";
    return zem_result_text(result);
}

// The command that feeds the program again from `line`.
std::string DncCommand::resume_command(std::uint32_t line) const {
    std::string command = "zem dnc --from-line " + std::to_string(line);
    if (file_ == kStandardInput || name_ != std::filesystem::path(file_).filename().string()) {
        command += " --name " + shell_word(name_);
    }
    return command + " " + shell_word(file_);
}

void DncCommand::summarise(ZemRun& run, std::uint16_t result, double seconds) {
    CmdNcPosition position = cmd_nc_position();
    std::uint32_t fed = position.line > skipped_ ? position.line - skipped_ : 0;
    std::string block = position.has_block ? "N" + std::to_string(position.block) : "";
    bool complete = result == kLinkOk;
    std::string text;
    std::string resume;
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    if (complete) {
        text = "fed " + std::to_string(fed) + (fed == 1 ? " line" : " lines") + " (" +
               grouped(cmd_nc_byte_count()) + " bytes) in " + time + " s";
    } else {
        text = position.line == 0 ? "stopped before line 1"
                                  : "stopped after line " + std::to_string(position.line);
        if (total_lines_ != 0) text += " of " + std::to_string(total_lines_);
        if (!block.empty()) text += " (block " + block + ")";
        // A line that is gone is named once, by the frame, after the summary.
        if (result != kLinkNotReady) text += ": " + stop_reason(result);
        if (!skip_failed_) resume = resume_command(position.line + 1);
    }
    if (!complete || !run.common().quiet) run.report_text(text);
    if (!resume.empty()) run.report_text("resume with: " + resume);
    if (json_) {
        nlohmann::ordered_json summary;
        summary["complete"] = complete;
        summary["lines"] = fed;
        summary["bytes"] = cmd_nc_byte_count();
        summary["last_line"] = position.line;
        summary["last_block"] =
            block.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(block);
        summary["seconds"] = std::strtod(time, nullptr);
        summary["result"] = result;
        summary["text"] = text;
        if (!resume.empty()) summary["resume"] = resume;
        std::printf(
            "%s\n",
            summary.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    }
}

std::uint16_t DncCommand::run(ZemRun& run) {
    feed_progress = FeedProgress{};
    bool keys_before = link_set_stop_keys_only(true);
    cmd_nc_set_ready_limit(ready_timeout_);
    link_set_progress_observer(observe_feed);
    zem_progress_start("dnc " + (file_ == kStandardInput ? name_ : file_), "lines", total_lines_);
    std::uint64_t start_ns = plat_monotonic_ns();

    std::uint16_t result = feed(run);
    std::uint16_t stopped = kLinkOk;
    if (result != kLinkOk) {
        // The key (or the stop's ESC) that ended a step and was left unread must not end the
        // stop's own waits as well.
        if (link_key_waiting()) link_read_key();
        stopped = cmd_nc_stop(result);
    }
    double seconds = static_cast<double>((plat_monotonic_ns() - start_ns) / kNsPerTenth) / 10;
    zem_progress_finish();
    link_set_progress_observer(zem_progress_observe);
    if (result != kZemLocalFailed) summarise(run, result, seconds);
    cmd_nc_reset();
    if (fifo_) std::fclose(fifo_);
    fifo_ = nullptr;
    link_set_stop_keys_only(keys_before);
    // Once the line is gone nothing more can reach the control: no logout.
    if (result == kLinkNotReady || stopped == kLinkNotReady) return kLinkNotReady;
    if (result == kLinkOk) return kLinkOk;
    return result == kZemLocalFailed ? kZemLocalFailed : kZemReported;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_dnc() {
    return std::make_unique<DncCommand>();
}
