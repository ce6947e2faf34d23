// SPDX-License-Identifier: Apache-2.0
// File management on the control: deleting, renaming and copying files, making and removing
// directories, and changing the files' write protection.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "link/errors.h"
#include "remote/file_manage.h"
#include "remote/file_ops.h"
#include "tool/control_text.h"
#include "tool/login.h"
#include "zem/access_code.h"
#include "zem/commands.h"
#include "zem/control_path.h"
#include "zem/run.h"
#include "zem/transfer_log.h"

namespace {

// The attribute value that protects a file (any value but 0 does).
constexpr std::uint16_t kProtectionOn = 1;

// One line of the transfer log for an operation on the control's file `name`.
void log_operation(const ZemRun& run, const std::string& name, std::uint16_t result,
                   std::chrono::steady_clock::time_point start) {
    ZemLogRecord record;
    record.command = run.command();
    record.remote = tool_latin1_to_utf8(name);
    record.result = result;
    record.text = result == kLinkOk ? "done" : zem_result_text(result);
    record.seconds = zem_log_seconds_since(start);
    zem_log(record);
}

// Runs `operation` on every name: a refusal of the control is reported with the name and the
// next name goes on; a failure of the line, or a request to stop, ends the run.
template <typename Operation>
std::uint16_t for_each_name(ZemRun& run, const std::vector<std::string>& names, Operation operation,
                            bool logged = false) {
    for (const std::string& name : names) {
        if (run.stop_requested()) break;
        auto start = std::chrono::steady_clock::now();
        std::uint16_t result = operation(name.c_str());
        if (logged) log_operation(run, name, result, start);
        if (result == kLinkOk) {
            run.item_done();
            continue;
        }
        if (tool_session_over(result)) return result;
        run.report_item(tool_control_text(name), result);
    }
    return kLinkOk;
}

// rm NAME...
class RemoveCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        zem_take_control_paths(
            app.add_option("REMOTE", names_, "files on the control, such as PLC:\\CYCLE.SYS"))
            ->required();
    }
    std::uint16_t run(ZemRun& run) override {
        return for_each_name(
            run, names_, [](const char* name) { return cmd_delete_file(name); }, true);
    }

   private:
    std::vector<std::string> names_;
};

// protect NAME... and unprotect NAME...: the protection attribute set to `value`.
class ProtectionCommand final : public ZemCommand {
   public:
    explicit ProtectionCommand(std::uint16_t value) : value_(value) {}
    void add_options(CLI::App& app) override {
        zem_take_control_paths(app.add_option("NAME", names_, "files on the control"))->required();
    }
    ZemPrepared prepare(ZemRun& run) override {
        return zem_obtain_access_code(run) ? ZemPrepared::kGo : ZemPrepared::kFailed;
    }
    std::uint16_t run(ZemRun& run) override {
        return for_each_name(run, names_, [&](const char* name) {
            return cmd_set_attribute(name, kCmdAttributeProtection, value_, run.access_code());
        });
    }

   private:
    std::uint16_t value_;
    std::vector<std::string> names_;
};

// mv OLD NEW and cp OLD NEW.
class TwoNamesCommand final : public ZemCommand {
   public:
    using Operation = std::uint16_t (*)(const char* old_name, const char* new_name);
    TwoNamesCommand(Operation operation, bool logged) : operation_(operation), logged_(logged) {}
    void add_options(CLI::App& app) override {
        zem_take_control_paths(app.add_option("OLD", old_name_, "the control's file"))->required();
        zem_take_control_paths(
            app.add_option("NEW", new_name_, "the new name (mv) or the name of the copy (cp)"))
            ->required();
    }
    std::uint16_t run(ZemRun& run) override {
        auto start = std::chrono::steady_clock::now();
        std::uint16_t result = operation_(old_name_.c_str(), new_name_.c_str());
        if (logged_) log_operation(run, old_name_ + " -> " + new_name_, result, start);
        return result;
    }

   private:
    Operation operation_;
    bool logged_;
    std::string old_name_;
    std::string new_name_;
};

// mkdir DIR and rmdir DIR.
class DirectoryCommand final : public ZemCommand {
   public:
    using Operation = std::uint16_t (*)(const char* directory);
    explicit DirectoryCommand(Operation operation) : operation_(operation) {}
    void add_options(CLI::App& app) override {
        zem_take_control_paths(
            app.add_option("DIR", directory_, "a directory of the control, such as NC:\\OLD"))
            ->required();
    }
    std::uint16_t run(ZemRun&) override { return operation_(directory_.c_str()); }

   private:
    Operation operation_;
    std::string directory_;
};

}  // namespace

std::unique_ptr<ZemCommand> zem_new_rm() {
    return std::make_unique<RemoveCommand>();
}

std::unique_ptr<ZemCommand> zem_new_protect() {
    return std::make_unique<ProtectionCommand>(kProtectionOn);
}

std::unique_ptr<ZemCommand> zem_new_unprotect() {
    return std::make_unique<ProtectionCommand>(kCmdProtectionOff);
}

std::unique_ptr<ZemCommand> zem_new_mv() {
    return std::make_unique<TwoNamesCommand>(cmd_rename_file, true);
}

std::unique_ptr<ZemCommand> zem_new_cp() {
    return std::make_unique<TwoNamesCommand>(cmd_copy_file, false);
}

std::unique_ptr<ZemCommand> zem_new_mkdir() {
    return std::make_unique<DirectoryCommand>(cmd_make_directory);
}

std::unique_ptr<ZemCommand> zem_new_rmdir() {
    return std::make_unique<DirectoryCommand>(cmd_delete_directory);
}
