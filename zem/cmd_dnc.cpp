// Feeding an NC program to the control line by line. The control takes lines while its buffer
// has room and reports with M_DR when it is ready again; ESC, Ctrl-C or SIGTERM break the feed
// off, and the control is told so (T_BD 111).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>

#include "link/errors.h"
#include "local/text_reader.h"
#include "remote/nc_program.h"
#include "zem/commands.h"
#include "zem/progress.h"
#include "zem/run.h"

namespace {

// The bytes the feed will count for the whole program: each line's length as read, line end
// included, plus one (its size with CR LF line ends). Errors: false when the file cannot be
// read.
bool feed_size(const std::string& path, std::uint64_t& size) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    LocTextReader reader;
    loc_text_attach(reader, file);
    char buffer[512];
    std::size_t length = 0;
    size = 0;
    for (;;) {
        LocText got = loc_text_read(reader, buffer, sizeof buffer, length);
        if (got == LocText::Line) {
            size += length + 1;
        } else if (got == LocText::Piece) {
            size += length;
        } else {
            loc_text_close(reader);
            return got == LocText::End;
        }
    }
}

class DncCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("FILE", file_, "the NC program, a text file")->required();
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    std::string file_;
    std::uint64_t size_ = 0;  // what the feed counts for the whole program
};

ZemPrepared DncCommand::prepare(ZemRun& run) {
    if (!feed_size(file_, size_)) {
        run.report_text(file_ + ": no such file, or it cannot be read");
        return ZemPrepared::kFailed;
    }
    return ZemPrepared::kGo;
}

std::uint16_t DncCommand::run(ZemRun&) {
    zem_progress_start("dnc " + file_, "bytes", size_);
    // A feed begins from a cancelled one: whatever the control still holds of an earlier feed
    // is cancelled first, so this one starts clean.
    std::uint16_t result = cmd_nc_cancel();
    if (result == kLinkOk) {
        // The program goes by its own name; the file is opened here, so that a path of any
        // length reaches it.
        std::string name = std::filesystem::path(file_).filename().string();
        result = cmd_nc_start_source(name.c_str(), std::fopen(file_.c_str(), "rb"));
    }
    if (result == kLinkOk) result = cmd_nc_go();
    if (result == kLinkOk) result = cmd_nc_run();
    cmd_nc_reset();
    return result;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_dnc() {
    return std::make_unique<DncCommand>();
}
