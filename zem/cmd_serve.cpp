// SPDX-License-Identifier: Apache-2.0
// Serving the control's requests from a folder of the PC: files fetched and pushed, listings,
// drive and file information, file management. Every path the control sends is looked up in
// the served folder and can never leave it. One line per request on standard output.
//
// It runs as a service: the wait for the control's next request has no limit; a control that
// is off or does not answer the login is tried again with a growing pause, and a device that
// has gone is opened again once it is back, each change said once on standard error. SIGHUP
// reads the machines file again; Ctrl-C and SIGTERM end it in order. --once ends it at the
// first failure instead, for scripts.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "display/display.h"
#include "link/errors.h"
#include "link/link.h"
#include "local/root.h"
#include "platform/clock.h"
#include "platform/hangup.h"
#include "platform/keyboard.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "remote/serve_answer.h"
#include "remote/serve_request.h"
#include "remote/served_root.h"
#include "tool/control_text.h"
#include "tool/login.h"
#include "zem/commands.h"
#include "zem/from_control.h"
#include "zem/machines.h"
#include "zem/progress.h"
#include "zem/run.h"
#include "zem/service.h"
#include "zem/transfer_log.h"

namespace {

constexpr std::size_t kMnemonicLength = 4;
constexpr std::size_t kNameOffset = 4;
// The wait for the next request is cut into slices of this limit (the wait ends a second
// after it), between which the watchdog is fed and a SIGHUP is looked at.
constexpr std::uint16_t kSliceLimitS = 1;
// The pause before the next try to reach the control: it doubles from the first up to the
// last, and starts again at the first once the control has answered.
constexpr unsigned kFirstPauseS = 1;
constexpr unsigned kLongestPauseS = 30;
constexpr std::uint32_t kTicksPerSecond = 18;

std::string printable(const std::uint8_t* bytes, std::size_t count) {
    // A text of the control for the terminal (tool/control_text.h).
    return tool_control_text(std::string(reinterpret_cast<const char*>(bytes), count));
}

// The type byte of an R_FL (none for text) is 0, 1 or 2, and nothing may follow it.
bool usable_fetch(std::uint16_t length, std::size_t next) {
    return next >= length || next + 1 == length;
}

// Serves one request; `name` gets what it named (for the line on standard output).
std::uint16_t serve_one(const std::uint8_t* request, std::uint16_t length, std::string& name) {
    std::string mnemonic(reinterpret_cast<const char*>(request), kMnemonicLength);
    std::size_t next = 0;
    const char* named = cmd_serve_name_at(request, length, kNameOffset, next);
    if (named)
        name = printable(reinterpret_cast<const std::uint8_t*>(named),
                         std::char_traits<char>::length(named));
    bool has_type = named && next < length;
    std::uint16_t type = has_type ? request[next] : kCmdTransferText;
    if (mnemonic == "R_FL") {
        if (!named) return cmd_serve_refuse(kCtlNoSuchFile);
        bool known = type == kCmdTransferText || cmd_transfer_is_binary(type);
        if (!known || !usable_fetch(length, next)) return cmd_serve_refuse(kCtlBadParameter);
        return cmd_transfer_is_binary(type) ? cmd_send_binary_blocks(named, type)
                                            : cmd_send_text_blocks(named);
    }
    if (mnemonic == "C_FL") {
        if (!named) return cmd_serve_refuse(kCtlCannotOpen);
        if (type != kCmdTransferText) return cmd_serve_refuse(kCtlTypeNotAllowed);
        return cmd_accept_text_file(named);
    }
    std::uint16_t result = cmd_serve_request(request, length);
    if (result == kLinkUnknownTelegram) return cmd_serve_refuse(kCtlNoPrivilege);
    return result;
}

ZemLogDirection direction_of(const std::string& mnemonic) {
    if (mnemonic == "R_FL" || mnemonic == "R_DR") return ZemLogDirection::kToControl;
    if (mnemonic == "C_FL") return ZemLogDirection::kFromControl;
    return ZemLogDirection::kNone;
}

// A keyboard that passes every key on but says that no person can press one, so that the
// link's wait for a byte ends at its limit: the wait for the control's next request is so cut
// into slices. Keys of the terminal and the stop's ESC still end it.
class SliceKeyboard final : public PlatKeyboard {
   public:
    explicit SliceKeyboard(PlatKeyboard& inner) : inner_(inner) {}
    bool key_waiting() override { return inner_.key_waiting(); }
    int read_key() override { return inner_.read_key(); }
    bool at_end() override { return inner_.at_end(); }
    bool interactive() override { return false; }
    int wait_fd() override { return inner_.wait_fd(); }
    void on_readable() override { inner_.on_readable(); }

   private:
    PlatKeyboard& inner_;
};

// Waits for the first byte of the control's next telegram for one slice. Returns 0 when a
// byte waits, 8 when the slice passed without one. Errors: 24 for a key or a stop, the
// line's failures (13: the device has gone).
std::uint16_t await_request_slice() {
    PlatKeyboard& inner = plat_keyboard();
    SliceKeyboard slice(inner);
    std::uint16_t limit = link_reply_limit_s;
    plat_set_keyboard(&slice);
    link_reply_limit_s = kSliceLimitS;
    std::uint16_t result = link_await_byte();
    link_reply_limit_s = limit;
    plat_set_keyboard(&inner);
    return result;
}

// True when `key` ends the serving: the stop's ESC, or ESC and q at the terminal.
bool ends_serving(ZemRun& run, int key) {
    return run.stop_requested() || key == kPlatKeyEscape || key == 'q' || key == 'Q';
}

// What the link's progress hooks counted of the request under way.
std::uint32_t request_bytes = 0;

// The progress of a request's transfer: the watchdog is fed on the way (a long file at a low
// rate takes longer than its time), the bytes are counted for the log, and the progress line
// gets them.
void observe_serving(const LinkProgress& progress) {
    zem_service_alive();
    request_bytes = progress.bytes;
    zem_progress_observe(progress);
}

// Where the service stands with the control, so that each change is said once.
enum class Reach { kUnknown, kNoDevice, kNoAnswer, kServing, kLost };

class ServeCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("DIR", directory_,
                       "the local directory the control may use (the machine's serve without it)");
        app.add_option("--drive", drive_letter_, "the drive letter DIR is to the control")
            ->capture_default_str();
        app.add_flag("--once", once_,
                     "end at the first failure of the line, with no retries (for scripts)");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;
    ZemConnection connection() const override {
        return once_ ? ZemConnection::kByFrame : ZemConnection::kByCommand;
    }

   private:
    // What ended the serving of requests on an open connection.
    enum class Ended { kStopped, kLineFailed, kReconnect };

    bool serve_folder(ZemRun& run, const std::string& folder);
    void say_start(ZemRun& run);
    Ended serve_requests(ZemRun& run, std::uint16_t& result);
    void serve_request(const std::uint8_t* request, std::uint16_t length, ZemFromControl what,
                       std::uint16_t& answered);
    std::uint16_t run_as_service(ZemRun& run);
    void reach(ZemRun& run, Reach now, std::uint16_t code);
    bool pause(ZemRun& run, unsigned seconds);
    bool reload(ZemRun& run);
    std::string rate_text(ZemRun& run) const;

    std::string directory_;
    std::string drive_letter_ = "C";
    bool once_ = false;
    std::string folder_;  // the folder served: DIR, or the machine's
    std::string log_;     // the transfer log in use
    std::unique_ptr<LocRoot> root_;
    Reach reach_ = Reach::kUnknown;
};

ZemPrepared ServeCommand::prepare(ZemRun& run) {
    if (drive_letter_.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive_letter_[0]))) {
        run.report_text("--drive " + drive_letter_ + ": give one letter, A to Z");
        return ZemPrepared::kUsage;
    }
    folder_ = directory_.empty() ? run.common().machine_serve : directory_;
    if (folder_.empty()) {
        run.report_text("DIR is required (or a machine, -m, whose serve names the folder)");
        return ZemPrepared::kUsage;
    }
    log_ = run.common().log;
    return ZemPrepared::kGo;
}

// Serves `folder` from now on (the one before stays when it cannot be served).
bool ServeCommand::serve_folder(ZemRun& run, const std::string& folder) {
    auto root = std::make_unique<LocRoot>();
    LocError served = loc_root_serve(*root, drive_letter_[0], folder.c_str());
    if (served != LocError::Ok) {
        zem_service_line(
            stderr, ZemPriority::kError,
            std::string("zem: ") + run.command() + ": " + folder + ": " + loc_error_text(served));
        return false;
    }
    cmd_set_served_root(root.get());
    root_ = std::move(root);
    folder_ = folder;
    // A sandbox (systemd's ProtectSystem=strict) or the rights can leave the folder read-only:
    // the control's files would then be refused one by one, so it is said at once.
    if (::access(folder.c_str(), W_OK) != 0) {
        zem_service_line(stderr, ZemPriority::kWarning,
                         std::string("zem: ") + run.command() + ": warning: " + folder +
                             " cannot be written: the control cannot store files there");
    }
    return true;
}

std::string ServeCommand::rate_text(ZemRun& run) const {
    return run.baud() == 0 ? "the rate found by probing" : std::to_string(run.baud()) + " baud";
}

void ServeCommand::say_start(ZemRun& run) {
    std::string machine = run.common().machine.empty() ? "" : " for " + run.common().machine;
    zem_service_line(stderr, ZemPriority::kInfo,
                     std::string("zem: ") + run.command() + ": serving " + folder_ + " as " +
                         static_cast<char>(std::toupper(drive_letter_[0])) + ":" + machine +
                         " on " + run.device_path() + " at " + rate_text(run));
}

void ServeCommand::serve_request(const std::uint8_t* request, std::uint16_t length,
                                 ZemFromControl what, std::uint16_t& answered) {
    auto start = std::chrono::steady_clock::now();
    std::string name;
    request_bytes = 0;
    answered = what == ZemFromControl::kRequest ? serve_one(request, length, name)
                                                : cmd_serve_refuse(kCtlNoPrivilege);
    std::string mnemonic = printable(request, std::min<std::size_t>(length, kMnemonicLength));
    std::string shown = mnemonic;
    if (!name.empty()) shown += " " + name;
    std::string text = answered == kLinkOk ? "done" : zem_result_text(answered);
    ZemPriority priority = answered == kLinkOk           ? ZemPriority::kInfo
                           : tool_session_over(answered) ? ZemPriority::kWarning
                                                         : ZemPriority::kNotice;
    zem_service_line(stdout, priority, shown + ": " + text);

    ZemLogRecord record;
    record.command = "serve";
    record.direction = direction_of(mnemonic);
    record.remote = mnemonic + (name.empty() ? "" : " " + name);
    record.bytes = request_bytes;
    record.result = answered;
    record.text = text;
    record.seconds = zem_log_seconds_since(start);
    zem_log(record);
}

ServeCommand::Ended ServeCommand::serve_requests(ZemRun& run, std::uint16_t& result) {
    std::uint8_t request[kLinkBufferSize];
    for (;;) {
        zem_service_alive();
        if (!once_ && plat_hangup_take() && reload(run)) return Ended::kReconnect;
        result = await_request_slice();
        if (result == kLinkNoResponse) continue;  // a quiet slice: the control says nothing
        if (result == kLinkKeyPressed) {
            if (!ends_serving(run, link_read_key())) continue;
            result = kLinkOk;
            return Ended::kStopped;
        }
        ZemFromControl what = ZemFromControl::kMessages;
        std::uint16_t length = 0;
        if (result == kLinkOk) result = zem_take_from_control(what, request, length);
        if (result == kLinkKeyPressed) continue;  // looked at in the next slice
        if (result != kLinkOk) return Ended::kLineFailed;
        if (what == ZemFromControl::kMessages || !zem_is_request(request, length)) continue;
        std::uint16_t answered = kLinkOk;
        serve_request(request, length, what, answered);
        if (tool_session_over(answered)) {
            result = answered;
            // A stop that broke a transfer off is no failure of the line.
            if (run.stop_requested()) return Ended::kStopped;
            return Ended::kLineFailed;
        }
        // A stop that broke a transfer off has had its key: it ends the serving here.
        if (run.stop_requested()) {
            result = kLinkOk;
            return Ended::kStopped;
        }
    }
}

// Says what changed in the service's reach of the control, once per change.
void ServeCommand::reach(ZemRun& run, Reach now, std::uint16_t code) {
    if (now == reach_) return;
    reach_ = now;
    std::string device = run.device_path();
    std::string head = std::string("zem: ") + run.command() + ": ";
    switch (now) {
        case Reach::kNoDevice:
            zem_service_line(stderr, ZemPriority::kWarning,
                             head + device + " cannot be opened: waiting for it");
            zem_service_state("waiting for " + device);
            break;
        case Reach::kNoAnswer:
            zem_service_line(stderr, ZemPriority::kWarning,
                             head + "the control on " + device + " does not answer (" +
                                 zem_result_text(code) + "): trying again");
            zem_service_state("waiting for the control on " + device);
            break;
        case Reach::kServing:
            zem_service_line(stderr, ZemPriority::kInfo,
                             head + "the control answers on " + device + " at " + rate_text(run));
            zem_service_state("serving " + folder_ + " on " + device);
            break;
        case Reach::kLost:
            zem_service_line(stderr, ZemPriority::kWarning,
                             head + "the line to the control failed (" + zem_result_text(code) +
                                 "): opening it again");
            break;
        case Reach::kUnknown:
            break;
    }
}

// Lets `seconds` pass, fed to the watchdog; false when a stop (or ESC or q) came meanwhile.
bool ServeCommand::pause(ZemRun& run, unsigned seconds) {
    for (unsigned second = 0; second < seconds; ++second) {
        zem_service_alive();
        PlatWakeSources wake;
        wake.keyboard = &plat_keyboard();
        std::uint16_t start = plat_ticks();
        // The clock's wait may end early: the second is waited out in full.
        while (!plat_keyboard().key_waiting() &&
               static_cast<std::uint16_t>(plat_ticks() - start) < kTicksPerSecond) {
            plat_wait(wake, start, kTicksPerSecond);
        }
        if (plat_keyboard().key_waiting() && ends_serving(run, plat_keyboard().read_key())) {
            return false;
        }
    }
    return !run.stop_requested();
}

// Reads the machines file again (SIGHUP) and takes what changed: the folder, the transfer
// log, the device and its rate. Settings of the command line stay. A file that cannot be used
// is said and the service goes on as before. Returns true when the connection must be opened
// anew (the device or its rate changed).
bool ServeCommand::reload(ZemRun& run) {
    std::string head = std::string("zem: ") + run.command() + ": ";
    const std::string& name = run.common().machine;
    if (name.empty()) {
        zem_service_line(stderr, ZemPriority::kNotice,
                         head + "SIGHUP: no machine (-m) whose settings could be read again");
        return false;
    }
    zem_service_reloading();
    ZemMachine machine;
    std::string problem;
    ZemCommon fresh = run.common();
    bool found = zem_find_machine(name, machine, problem);
    if (found) zem_apply_machine(machine, fresh);
    bool reconnect = false;
    if (!found) {
        zem_service_line(stderr, ZemPriority::kError,
                         head + problem + "; the settings of before stay in use");
    } else {
        if (directory_.empty() && fresh.machine_serve != folder_) {
            serve_folder(run, fresh.machine_serve);
        }
        if (fresh.log != log_) {
            if (zem_log_open(fresh.log, problem)) {
                log_ = fresh.log;
            } else {
                zem_service_line(stderr, ZemPriority::kError, head + "the transfer log " + problem);
                log_.clear();
            }
        }
        std::string device = fresh.device.empty() ? run.device_path() : fresh.device;
        if (device != run.device_path() || (fresh.baud != 0 && fresh.baud != run.baud())) {
            run.set_target(fresh.device, fresh.baud);
            reconnect = true;
        }
        zem_log_set_origin(name, run.device_path());
        zem_service_line(
            stderr, ZemPriority::kInfo,
            head + "read the machines file again: serving " + folder_ + " on " + run.device_path());
    }
    zem_service_ready(reach_ == Reach::kServing ? "serving " + folder_ : "waiting for the control");
    return reconnect;
}

std::uint16_t ServeCommand::run_as_service(ZemRun& run) {
    plat_hangup_arm();
    zem_service_ready("waiting for the control on " + run.device_path());
    unsigned pause_s = kFirstPauseS;
    std::uint16_t result = kLinkOk;
    while (!run.stop_requested()) {
        if (plat_hangup_take()) reload(run);
        // The system's reason why the device cannot be opened (missing, not allowed, busy) is
        // said with the first failure, not with each try after it.
        run.set_explain_open_failures(reach_ != Reach::kNoDevice);
        std::uint16_t opened = run.open(kToolFileSystemLogin, kToolFileLogin);
        // No logout where the login got no answer: the port is only closed.
        if (opened != kLinkOk) run.close(kLinkNotReady);
        if (run.stop_requested()) break;
        if (opened != kLinkOk) {
            reach(run, opened == kLinkCannotActivate ? Reach::kNoDevice : Reach::kNoAnswer, opened);
            if (!pause(run, pause_s)) break;
            pause_s = std::min(pause_s * 2, kLongestPauseS);
            continue;
        }
        reach(run, Reach::kServing, kLinkOk);
        pause_s = kFirstPauseS;
        Ended ended = serve_requests(run, result);
        if (ended == Ended::kStopped) break;
        if (ended == Ended::kReconnect) {
            run.close(kLinkOk);  // logged out: the next open goes to the new device
            reach_ = Reach::kUnknown;
            continue;
        }
        run.close(result);
        reach(run, Reach::kLost, result);
    }
    // The frame logs out and closes what is still open.
    zem_service_stopping();
    plat_hangup_disarm();
    return kLinkOk;
}

std::uint16_t ServeCommand::run(ZemRun& run) {
    if (!serve_folder(run, folder_)) return kZemReported;
    say_start(run);
    link_set_progress_observer(observe_serving);
    std::uint16_t result = kLinkOk;
    if (once_) {
        serve_requests(run, result);
    } else {
        result = run_as_service(run);
    }
    link_set_progress_observer(zem_progress_observe);
    cmd_set_served_root(nullptr);
    return result;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_serve() {
    return std::make_unique<ServeCommand>();
}
