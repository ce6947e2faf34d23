// File management on the control: deleting, renaming and copying files, making and removing
// directories, and changing the files' write protection.
#include <cstdio>

#include "link/errors.h"
#include "remote/file_manage.h"
#include "remote/file_ops.h"
#include "tool/login.h"
#include "zem/commands.h"
#include "zem/run.h"

namespace {

// The attribute value that protects a file (any value but 0 does).
constexpr std::uint16_t kProtectionOn = 1;

// Runs `operation` on every name: a refusal of the control is reported with the name and the
// next name goes on; a failure of the line, or a request to stop, ends the run.
template <typename Operation>
std::uint16_t for_each_name(ZemRun& run, const ZemArgs& args, Operation operation) {
    for (const std::string& name : args.names) {
        if (run.stop_requested()) break;
        std::uint16_t result = operation(name.c_str());
        if (result == kLinkOk) continue;
        if (tool_session_over(result)) return result;
        run.report_item(name, result);
    }
    return kLinkOk;
}

std::uint16_t set_protection(ZemRun& run, const ZemArgs& args, std::uint16_t value) {
    return for_each_name(run, args, [&](const char* name) {
        return cmd_set_attribute(name, kCmdAttributeProtection, value, args.access_code);
    });
}

}  // namespace

std::uint16_t zem_run_rm(ZemRun& run, const ZemArgs& args) {
    return for_each_name(run, args, [](const char* name) { return cmd_delete_file(name); });
}

ZemPrepared zem_prepare_protection(ZemRun& run, ZemArgs& args) {
    char problem[160];
    if (tool_read_access_code(kZemAccessCodeVariable, args.access_code, problem, sizeof problem)) {
        return ZemPrepared::kGo;
    }
    run.report_text(problem);
    return ZemPrepared::kFailed;
}

std::uint16_t zem_run_protect(ZemRun& run, const ZemArgs& args) {
    return set_protection(run, args, kProtectionOn);
}

std::uint16_t zem_run_unprotect(ZemRun& run, const ZemArgs& args) {
    return set_protection(run, args, kCmdProtectionOff);
}

std::uint16_t zem_run_mv(ZemRun&, const ZemArgs& args) {
    return cmd_rename_file(args.first.c_str(), args.second.c_str());
}

std::uint16_t zem_run_cp(ZemRun&, const ZemArgs& args) {
    return cmd_copy_file(args.first.c_str(), args.second.c_str());
}

std::uint16_t zem_run_mkdir(ZemRun&, const ZemArgs& args) {
    return cmd_make_directory(args.first.c_str());
}

std::uint16_t zem_run_rmdir(ZemRun&, const ZemArgs& args) {
    return cmd_delete_directory(args.first.c_str());
}
