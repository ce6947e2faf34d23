// File transfer: one file fetched from the control (get) or sent to it (put), binary unless
// --text asks for the control's lines. A fetched file appears only when complete; an existing
// local file is replaced only with --force.
#include <filesystem>
#include <string>

#include "link/errors.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "zem/commands.h"
#include "zem/local_place.h"
#include "zem/progress.h"
#include "zem/run.h"

namespace fs = std::filesystem;

namespace {

std::uint16_t transfer_type(const ZemArgs& args) {
    return args.text ? kCmdTransferText : kCmdTransferBinary;
}

}  // namespace

ZemPrepared zem_prepare_get(ZemRun& run, ZemArgs& args) {
    std::string base = zem_remote_base_name(args.first);
    if (base.empty()) {
        run.report_text(args.first + ": name a file of the control, not a directory");
        return ZemPrepared::kUsage;
    }
    std::string local = args.second.empty() ? base : args.second;
    if (zem_local_is_directory(local)) local = (fs::path(local) / base).string();
    if (!args.force && zem_local_exists(local)) {
        run.report_text(local + " exists; give --force to replace it");
        return ZemPrepared::kFailed;
    }
    args.local_path = local;
    return ZemPrepared::kGo;
}

std::uint16_t zem_run_get(ZemRun&, const ZemArgs& args) {
    zem_progress_start("get " + args.first, "bytes", 0);
    return zem_fetch_file(args.first, args.local_path, args.force, transfer_type(args));
}

ZemPrepared zem_prepare_put(ZemRun& run, ZemArgs& args) {
    std::error_code error;
    if (!fs::is_regular_file(args.first, error)) {
        run.report_text(args.first + ": no such file");
        return ZemPrepared::kFailed;
    }
    args.total = fs::file_size(args.first, error);
    std::string name = fs::path(args.first).filename().string();
    std::string remote = args.second.empty() ? name : args.second;
    if (zem_remote_base_name(remote).empty()) remote += name;
    args.remote_name = remote;
    return ZemPrepared::kGo;
}

std::uint16_t zem_run_put(ZemRun&, const ZemArgs& args) {
    zem_progress_start("put " + args.remote_name, "bytes", args.total);
    return zem_send_file(args.first, args.remote_name, transfer_type(args));
}
