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

// The directory part of a local path ("" for a bare name) and its file name.
void split_local(const std::string& path, std::string& directory, std::string& name) {
    fs::path p(path);
    directory = p.has_parent_path() ? p.parent_path().string() : "";
    name = p.filename().string();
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
    split_local(local, args.local_directory, args.local_name);
    return ZemPrepared::kGo;
}

std::uint16_t zem_run_get(ZemRun& run, const ZemArgs& args) {
    ZemWorkingDirectory place(args.local_directory);
    if (!place.entered()) {
        run.report_text(args.local_directory + ": no such directory");
        return kZemReported;
    }
    zem_progress_start("get " + args.first, "bytes", 0);
    return cmd_receive_file(args.first.c_str(), args.local_name.c_str(), args.force ? 1 : 0,
                            transfer_type(args));
}

ZemPrepared zem_prepare_put(ZemRun& run, ZemArgs& args) {
    std::error_code error;
    if (!fs::is_regular_file(args.first, error)) {
        run.report_text(args.first + ": no such file");
        return ZemPrepared::kFailed;
    }
    args.total = fs::file_size(args.first, error);
    split_local(args.first, args.local_directory, args.local_name);
    std::string remote = args.second.empty() ? args.local_name : args.second;
    if (zem_remote_base_name(remote).empty()) remote += args.local_name;
    args.remote_name = remote;
    return ZemPrepared::kGo;
}

std::uint16_t zem_run_put(ZemRun& run, const ZemArgs& args) {
    ZemWorkingDirectory place(args.local_directory);
    if (!place.entered()) {
        run.report_text(args.local_directory + ": no such directory");
        return kZemReported;
    }
    zem_progress_start("put " + args.remote_name, "bytes", args.text ? 0 : args.total);
    return cmd_send_file(args.local_name.c_str(), args.remote_name.c_str(), transfer_type(args));
}
