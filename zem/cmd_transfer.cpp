// File transfer: one file fetched from the control (get) or sent to it (put), binary unless
// --text asks for the control's lines. A fetched file appears only when complete; an existing
// local file is replaced only with --force.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

#include "link/errors.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "zem/commands.h"
#include "zem/local_file.h"
#include "zem/local_place.h"
#include "zem/progress.h"
#include "zem/run.h"

namespace fs = std::filesystem;

namespace {

std::uint16_t transfer_type(bool text) {
    return text ? kCmdTransferText : kCmdTransferBinary;
}

// get REMOTE [LOCAL]
class GetCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("REMOTE", remote_, "the control's file, such as PLC:\\CYCLE.SYS")
            ->required();
        app.add_option("LOCAL", local_,
                       "the local file or directory (default: the file's name, here)");
        app.add_flag("-t,--text", text_, "the control's lines as a text file with LF line ends");
        app.add_flag("-f,--force", force_, "replace a local file of that name");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    std::string remote_;
    std::string local_;  // as given; the file itself once prepared
    bool text_ = false;
    bool force_ = false;
};

// Settles the final local path before run() uses it. For PLC:\CYCLE.SYS with no LOCAL, local
// becomes CYCLE.SYS; with LOCAL naming an existing directory "old", it becomes CYCLE.SYS inside
// "old".
ZemPrepared GetCommand::prepare(ZemRun& run) {
    std::string base = zem_remote_base_name(remote_);
    if (base.empty()) {
        run.report_text(remote_ + ": name a file of the control, not a directory");
        return ZemPrepared::kUsage;
    }
    std::string local = local_.empty() ? base : local_;
    // Joining the directory must come before the check for an existing file, so that the check
    // looks at the file to be written and not at its directory.
    if (zem_local_is_directory(local)) local = (fs::path(local) / base).string();
    // Only a regular file stops the command here. Other kinds go on to zem_fetch_file, which is
    // also given force_.
    if (!force_ && zem_local_kind(local) == ZemLocalKind::Regular) {
        run.report_text(local + " exists; give --force to replace it");
        return ZemPrepared::kFailed;
    }
    // run() reads local_ and not LOCAL as typed, so prepare() has to succeed first.
    local_ = local;
    return ZemPrepared::kGo;
}

std::uint16_t GetCommand::run(ZemRun&) {
    // The total is 0 because nothing here has asked the control for the file's size.
    zem_progress_start("get " + remote_, "bytes", 0);
    return zem_fetch_file(remote_, local_, force_, transfer_type(text_));
}

// put LOCAL [REMOTE]
class PutCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("LOCAL", local_, "the local file")->required();
        app.add_option("REMOTE", remote_,
                       "the control's name for it, or a directory ending in \\ or : (default: "
                       "the file's name)");
        app.add_flag("-t,--text", text_, "send the file's lines as text");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    std::string local_;
    std::string remote_;  // as given; the control's name for the file once prepared
    bool text_ = false;
    std::uint64_t size_ = 0;
};

// Checks the source and completes the control's name, so that run() only has to send.
ZemPrepared PutCommand::prepare(ZemRun& run) {
    std::error_code error;
    ZemLocalKind kind = zem_local_kind(local_);
    if (kind != ZemLocalKind::Regular && kind != ZemLocalKind::StandardStream) {
        run.report_text(
            local_ + ": " +
            (kind == ZemLocalKind::Missing ? "no such file" : zem_local_kind_text(kind)));
        return ZemPrepared::kFailed;
    }
    // The size serves only as the total of the progress line; a standard stream is not asked for
    // one and counts as 0.
    size_ = kind == ZemLocalKind::Regular ? fs::file_size(local_, error) : 0;
    std::string name = fs::path(local_).filename().string();
    std::string remote = remote_.empty() ? name : remote_;
    if (zem_remote_base_name(remote).empty()) remote += name;
    remote_ = remote;
    return ZemPrepared::kGo;
}

std::uint16_t PutCommand::run(ZemRun&) {
    zem_progress_start("put " + remote_, "bytes", size_);
    return zem_send_file(local_, remote_, transfer_type(text_));
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_get() {
    return std::make_unique<GetCommand>();
}

std::unique_ptr<ZemCommand> zem_new_put() {
    return std::make_unique<PutCommand>();
}
