// SPDX-License-Identifier: Apache-2.0
// The commands of zem. Each command is an object of its own kind that holds its own options:
// it adds them to its part of the command line (add_options), checks them before the port is
// opened (prepare), and does its work once the connection is open and the command's login
// done (run). The frame (zem_main.cpp) opens, logs in, runs, logs out and closes; the table of
// commands is command_table.cpp.
#pragma once

#include <cstdint>
#include <memory>

namespace CLI {
class App;
}

class ZemRun;

// The environment variable with the access code of protect and unprotect.
constexpr char kZemAccessCodeVariable[] = "ZEM_ACCESS_CODE";

// What a command's check before the port is opened decided.
// kLocalFailed: a local file cannot be used, said already (exit 4).
enum class ZemPrepared { kGo, kFailed, kUsage, kLocalFailed };

// Who opens the connection for a command: the frame, before run() (most commands); the
// command itself in run() (serve, which waits for a control that is not there yet); nobody
// (a command that only looks at the PC's own files, such as machines).
enum class ZemConnection { kByFrame, kByCommand, kNone };

class ZemCommand {
   public:
    virtual ~ZemCommand() = default;
    // Adds the command's options and arguments to its subcommand of the command line.
    virtual void add_options(CLI::App& app) = 0;
    // Checks the options before the port is opened. kFailed: the reason is reported (exit 1,
    // or the run's local failure); kUsage: the reason is reported and the usage line follows.
    virtual ZemPrepared prepare(ZemRun&) { return ZemPrepared::kGo; }
    // The command's work, on the open connection unless connection() says otherwise. Returns
    // 0 or the result that ended it (kZemReported, kZemLocalFailed and kZemBadSettings once
    // the command has said why itself).
    virtual std::uint16_t run(ZemRun& run) = 0;
    // Who opens the connection (asked after prepare).
    virtual ZemConnection connection() const { return ZemConnection::kByFrame; }
};

// One line of the table of commands.
struct ZemCommandEntry {
    const char* name;
    const char* summary;   // the line of `zem --help`
    const char* login;     // the login the command's operation needs; null for none
    const char* fallback;  // the name older controls know instead; null for none
    bool until_stopped;    // runs until Ctrl-C, which is then its normal end
    std::unique_ptr<ZemCommand> (*make)();
};

// The table of commands, in the order `zem --help` lists them.
const ZemCommandEntry* zem_command_table(std::size_t& count);

// The login names the commands use.
constexpr char kZemLoginDnc[] = "DNC";
constexpr char kZemLoginScreen[] = "SCREEN";
constexpr char kZemLoginData[] = "DATA";
constexpr char kZemLoginMonitor[] = "MONITOR";

// Listings (cmd_list.cpp).
std::unique_ptr<ZemCommand> zem_new_ls();
std::unique_ptr<ZemCommand> zem_new_df();

// File transfer (cmd_transfer.cpp), backup, restore and verify (cmd_backup.cpp,
// cmd_restore.cpp, cmd_verify.cpp), serving (cmd_serve.cpp).
std::unique_ptr<ZemCommand> zem_new_get();
std::unique_ptr<ZemCommand> zem_new_put();
std::unique_ptr<ZemCommand> zem_new_backup();
std::unique_ptr<ZemCommand> zem_new_restore();
std::unique_ptr<ZemCommand> zem_new_verify();
std::unique_ptr<ZemCommand> zem_new_serve();

// The machines of the machines file (cmd_machines.cpp).
std::unique_ptr<ZemCommand> zem_new_machines();

// File management (cmd_files.cpp).
std::unique_ptr<ZemCommand> zem_new_rm();
std::unique_ptr<ZemCommand> zem_new_mv();
std::unique_ptr<ZemCommand> zem_new_cp();
std::unique_ptr<ZemCommand> zem_new_mkdir();
std::unique_ptr<ZemCommand> zem_new_rmdir();
std::unique_ptr<ZemCommand> zem_new_protect();
std::unique_ptr<ZemCommand> zem_new_unprotect();

// The full-screen two-pane file manager (tui/tui_command.cpp).
std::unique_ptr<ZemCommand> zem_new_tui();

// Screen dumps (cmd_dump.cpp).
std::unique_ptr<ZemCommand> zem_new_dump();

// NC program feed (cmd_dnc.cpp).
std::unique_ptr<ZemCommand> zem_new_dnc();

// The small requests and the control's own telegrams (cmd_state.cpp, cmd_watch.cpp).
std::unique_ptr<ZemCommand> zem_new_status();
std::unique_ptr<ZemCommand> zem_new_info();
std::unique_ptr<ZemCommand> zem_new_msg();
std::unique_ptr<ZemCommand> zem_new_watch();
