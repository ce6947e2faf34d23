// SPDX-License-Identifier: Apache-2.0
// One run of a command against the control: the connection opened with the common options,
// the command's login, the logout and the close on every path (also after Ctrl-C or SIGTERM,
// which ask the run to stop rather than end it on the spot), and the one line on standard
// error that says why a command failed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/access_code.h"

// The rates a control may run at, as --baud and a machine's baud take them.
constexpr std::array<int, 12> kZemRates = {110,  150,  300,   600,   1200,  2400,
                                           4800, 9600, 19200, 38400, 57600, 115200};

// Which of the settings a machine may give were given on the command line, where they win.
struct ZemGiven {
    bool device = false;
    bool baud = false;
    bool login = false;
    bool log = false;
    bool access_code_file = false;
};

// The options every command takes.
struct ZemCommon {
    std::string port = "COM1";     // COM1 to COM4, upper case
    std::string device;            // the device behind the port, over ZEM_COMn; "" for none
    std::int32_t baud = 0;         // 0: found by the connection setup's probing
    int verbose = 0;               // -v: the files done and the device; -vv: each telegram too
    bool quiet = false;            // no progress line
    bool keep_case = false;        // file names keep their small letters
    bool pack_lines = false;       // text sends pack several lines into one telegram
    std::string login;             // a login name over the command's own; "" for its own
    int retries = 3;               // how often a transfer that failed on the line is tried again
    std::string log;               // the transfer log (transfer_log.h); "" for none
    std::string machine;           // -m or ZEM_MACHINE: a machine of the machines file; "" none
    std::string access_code_file;  // --access-code-file, or the machine's; "" for none
    ZemGiven given;                // what the command line gave (over the machine's)
    // From the machine (machines.h), for the commands that use them: the drives a backup
    // covers when none are given with --drive, the folder serve serves when none is given.
    std::vector<std::string> machine_drives;
    std::string machine_serve;
};

// A result that the command has reported itself; the run only ends with exit code 1.
constexpr std::uint16_t kZemReported = 0xFFFF;
// A local failure (a file that cannot be read or written) that the command has reported
// itself (ZemRun::report_local); the run ends with exit code 4.
constexpr std::uint16_t kZemLocalFailed = 0xFFFE;
// A failure of the line (or of the control) that the command has reported itself, naming
// the item; the run ends with exit code 3 and sends no logout.
constexpr std::uint16_t kZemLineReported = 0xFFFC;
// A transfer whose byte count differs from the size the control's listing gives: the data
// were damaged on the line in a way the block check cannot see. Worth a retry.
constexpr std::uint16_t kZemSizeMismatch = 0xFFFD;
// A file sent whose name the control's listing does not show afterwards, although the listing
// shows names of its length: the send cannot be confirmed. Worth a retry, like a size that
// does not match.
constexpr std::uint16_t kZemNotListed = 0xFFFA;

// True for the two results above: the line's damage that only the listing shows.
bool zem_unconfirmed(std::uint16_t result);

// A settings file (the machines file) that cannot be used, reported by the command itself:
// the run ends with exit code 2, as for a command line that cannot be used.
constexpr std::uint16_t kZemBadSettings = 0xFFFB;

// True when an operation that ended with `result` is worth trying again from its start after
// the connection is opened again: a failure of the line (no answer, blocks refused, a broken
// series) or a size that does not match; not a refusal by the control, not a local failure,
// not a stop.
bool zem_worth_retry(std::uint16_t result);

class ZemRun {
   public:
    ZemRun(const char* command, const ZemCommon& common);
    ~ZemRun();
    ZemRun(const ZemRun&) = delete;
    ZemRun& operator=(const ZemRun&) = delete;

    const char* command() const { return command_; }
    const ZemCommon& common() const { return common_; }
    // The rate of the open connection (given or found); 0 before the first open.
    std::int32_t baud() const { return baud_; }
    // The device behind the port: --device, ZEM_COMn or the port's own ("/dev/ttyS0").
    std::string device_path() const;

    // Opens the connection (the port or the device, the rate given or found) and logs in
    // with `login` (the common option's name when one is given; none when null), then with
    // `fallback` when the control refuses the first name with 30. Returns 0. Errors: the
    // connection setup's result (8, 14, 15: the port is closed again; for 14 the device and
    // the system's reason are on standard error), or the login's failure of the line.
    std::uint16_t open(const char* login, const char* fallback);

    // Opens the connection again after the line failed, at the rate found first, and logs in
    // with the names of open(). Nothing is sent on the old connection (no logout can arrive
    // there). Returns 0. Errors: those of open().
    std::uint16_t reconnect();

    // The device and rate that the next open() uses from now on, over those of the common
    // options (after the machines file was read again); a rate of 0 is found by probing.
    void set_target(const std::string& device, std::int32_t baud);
    // Whether open() explains on standard error why a device cannot be opened (the default);
    // a caller that retries says each change of state once itself.
    void set_explain_open_failures(bool explain) { explain_open_failures_ = explain; }
    bool is_open() const { return open_; }

    // Logs out, unless `result` is a failure of the line after which no logout can arrive,
    // and closes the connection. Returns the logout's result (0 when none was sent).
    // Errors: the logout's result. Does nothing when the connection is not open.
    std::uint16_t close(std::uint16_t result);

    // "zem: <command>: <text of code>" (or "Error No: <code>") on standard error.
    void report(std::uint16_t code);
    // "zem: <command>: <item>: <text of code>" (or <text>), and the run will end with 1.
    void report_item(const std::string& item, std::uint16_t code);
    void report_item(const std::string& item, const std::string& text);
    // "zem: <command>: <text>".
    void report_text(const std::string& text);
    // "zem: <command>: <what> <path>: <the system's reason for errno_value>", and returns
    // kZemLocalFailed for the command to return (exit code 4), as in
    // "zem: get: cannot create sub/LONG.NC: No such file or directory".
    std::uint16_t report_local(const std::string& what, const std::string& path, int errno_value);

    // Counts an item as failed that the command has reported itself (report_local).
    void report_item_failed() { items_failed_ = true; }
    // True once an item failed (report_item).
    bool items_failed() const { return items_failed_; }
    // Counts an item of a command of many (a file, a name) that was done; with failed items
    // besides, the run ends with exit code 5 (partly done).
    void item_done() { ++items_done_; }
    unsigned items_done() const { return items_done_; }

    // The access code for the commands that need one (filled before the port is opened; the
    // trace masks it). Empty when none was read.
    char* access_code() { return access_code_; }

    // True once Ctrl-C or SIGTERM asked the run to stop.
    bool stop_requested() const;

   private:
    const char* command_;
    const ZemCommon& common_;
    bool open_ = false;
    bool items_failed_ = false;
    unsigned items_done_ = 0;
    const char* login_ = nullptr;
    const char* fallback_ = nullptr;
    std::string device_;     // the device behind the port; "" for ZEM_COMn or the port's own
    std::int32_t baud_ = 0;  // the rate given, or the one found at the first open
    bool explain_open_failures_ = true;
    char access_code_[kToolAccessCodeSize] = {};
};

// The text of result `code` for the user: the code's text, for 24 that a key ended the wait,
// or "Error No: <code>".
std::string zem_result_text(std::uint16_t code);
