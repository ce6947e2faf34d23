// The commands of zem: what each takes from its command line (ZemArgs), what it checks before
// the port is opened (prepare), and its work once the connection is open and the command's
// login done (run). The frame (zem_main.cpp) opens, logs in, runs, logs out and closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/screen_dump_file.h"
#include "tool/access_code.h"

class ZemRun;

// The environment variable with the access code of protect and unprotect.
constexpr char kZemAccessCodeVariable[] = "ZEM_ACCESS_CODE";

// Every command's arguments; each command uses its own.
struct ZemArgs {
    std::vector<std::string> names;  // rm NAME..., protect/unprotect NAME...
    std::string first;               // get REMOTE, put LOCAL, mv/cp OLD, DIR, FILE, TEXT
    std::string second;              // get LOCAL, put REMOTE, mv/cp NEW
    bool text = false;               // --text
    bool force = false;              // --force
    bool json = false;               // --json
    int selector = 0;                // dump --selector
    std::string mono;                // dump --mono WIDTHxHEIGHT
    int dpi = 100;                   // dump --dpi

    std::vector<std::string> drives;  // backup --drive
    std::string drive_letter = "C";   // serve --drive

    // Set by prepare.
    char access_code[kToolAccessCodeSize] = {};
    std::string local_path;   // get: the local file
    std::string remote_name;  // put: the control's name for the file
    ScreenPicture picture;
    enum class Image { kPcx, kTiff, kPng } image = Image::kPng;
    std::uint64_t total = 0;  // what a transfer moves, when known
    int info_type = 0;
};

// What a command's check before the port is opened decided.
enum class ZemPrepared { kGo, kFailed, kUsage };

struct ZemCommand {
    const char* name;
    const char* login;     // the login the command's operation needs; null for none
    const char* fallback;  // the name older controls know instead; null for none
    ZemPrepared (*prepare)(ZemRun& run, ZemArgs& args);  // null: nothing to check
    std::uint16_t (*run)(ZemRun& run, const ZemArgs& args);
    bool until_stopped;  // runs until Ctrl-C, which is then its normal end
};

// The login names the commands use.
constexpr char kZemLoginDnc[] = "DNC";
constexpr char kZemLoginScreen[] = "SCREEN";
constexpr char kZemLoginData[] = "DATA";
constexpr char kZemLoginMonitor[] = "MONITOR";

// Listings (cmd_list.cpp).
std::uint16_t zem_run_ls(ZemRun& run, const ZemArgs& args);
std::uint16_t zem_run_df(ZemRun& run, const ZemArgs& args);

// File transfer (cmd_transfer.cpp), backup (cmd_backup.cpp), serving (cmd_serve.cpp).
ZemPrepared zem_prepare_get(ZemRun& run, ZemArgs& args);
std::uint16_t zem_run_get(ZemRun& run, const ZemArgs& args);
ZemPrepared zem_prepare_put(ZemRun& run, ZemArgs& args);
std::uint16_t zem_run_put(ZemRun& run, const ZemArgs& args);
ZemPrepared zem_prepare_backup(ZemRun& run, ZemArgs& args);
std::uint16_t zem_run_backup(ZemRun& run, const ZemArgs& args);
ZemPrepared zem_prepare_serve(ZemRun& run, ZemArgs& args);
std::uint16_t zem_run_serve(ZemRun& run, const ZemArgs& args);

// File management (cmd_files.cpp).
std::uint16_t zem_run_rm(ZemRun& run, const ZemArgs& args);
std::uint16_t zem_run_mv(ZemRun& run, const ZemArgs& args);
std::uint16_t zem_run_cp(ZemRun& run, const ZemArgs& args);
std::uint16_t zem_run_mkdir(ZemRun& run, const ZemArgs& args);
std::uint16_t zem_run_rmdir(ZemRun& run, const ZemArgs& args);
ZemPrepared zem_prepare_protection(ZemRun& run, ZemArgs& args);
std::uint16_t zem_run_protect(ZemRun& run, const ZemArgs& args);
std::uint16_t zem_run_unprotect(ZemRun& run, const ZemArgs& args);

// Screen dumps (cmd_dump.cpp).
ZemPrepared zem_prepare_dump(ZemRun& run, ZemArgs& args);
std::uint16_t zem_run_dump(ZemRun& run, const ZemArgs& args);

// NC program feed (cmd_dnc.cpp).
ZemPrepared zem_prepare_dnc(ZemRun& run, ZemArgs& args);
std::uint16_t zem_run_dnc(ZemRun& run, const ZemArgs& args);

// The small requests and the control's own telegrams (cmd_state.cpp, cmd_watch.cpp).
std::uint16_t zem_run_status(ZemRun& run, const ZemArgs& args);
std::uint16_t zem_run_info(ZemRun& run, const ZemArgs& args);
ZemPrepared zem_prepare_msg(ZemRun& run, ZemArgs& args);
std::uint16_t zem_run_msg(ZemRun& run, const ZemArgs& args);
std::uint16_t zem_run_watch(ZemRun& run, const ZemArgs& args);
