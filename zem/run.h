// One run of a command against the control: the connection opened with the common options,
// the command's login, the logout and the close on every path (also after Ctrl-C or SIGTERM,
// which ask the run to stop rather than end it on the spot), and the one line on standard
// error that says why a command failed.
#pragma once

#include <cstdint>
#include <string>

// The options every command takes.
struct ZemCommon {
    std::string port = "COM1";  // COM1 to COM4, upper case
    std::string device;         // the device behind the port, over ZEM_COMn; "" for none
    std::int32_t baud = 0;      // 0: found by the connection setup's probing
    bool verbose = false;       // each telegram's mnemonic and length on standard error
    bool quiet = false;         // no progress line
    bool keep_case = false;     // file names keep their small letters
    bool pack_lines = false;    // text sends pack several lines into one telegram
    std::string login;          // a login name over the command's own; "" for its own
};

// A result that the command has reported itself; the run only ends with exit code 1.
constexpr std::uint16_t kZemReported = 0xFFFF;

class ZemRun {
   public:
    ZemRun(const char* command, const ZemCommon& common);
    ~ZemRun();
    ZemRun(const ZemRun&) = delete;
    ZemRun& operator=(const ZemRun&) = delete;

    const char* command() const { return command_; }
    const ZemCommon& common() const { return common_; }

    // Opens the connection (the port or the device, the rate given or found) and logs in
    // with `login` (the common option's name when one is given; none when null), then with
    // `fallback` when the control refuses the first name with 30. Returns 0. Errors: the
    // connection setup's result (8, 14, 15: the port is closed again; for 14 the device and
    // the system's reason are on standard error), or the login's failure of the line.
    std::uint16_t open(const char* login, const char* fallback);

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

    // True once an item failed (report_item).
    bool items_failed() const { return items_failed_; }

    // True once Ctrl-C or SIGTERM asked the run to stop.
    bool stop_requested() const;

   private:
    const char* command_;
    const ZemCommon& common_;
    bool open_ = false;
    bool items_failed_ = false;
};

// The text of result `code` for the user: the code's text, for 24 that a key ended the wait,
// or "Error No: <code>".
std::string zem_result_text(std::uint16_t code);
