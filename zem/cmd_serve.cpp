// Serving the control's requests from a folder of the PC until Ctrl-C: files fetched and
// pushed, listings, drive and file information, file management. Every path the control sends
// is looked up in the served folder and can never leave it. One line per request on standard
// output.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <string>

#include "display/display.h"
#include "link/errors.h"
#include "link/link.h"
#include "local/root.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "remote/serve_answer.h"
#include "remote/serve_request.h"
#include "remote/served_root.h"
#include "tool/control_text.h"
#include "tool/session.h"
#include "zem/commands.h"
#include "zem/from_control.h"
#include "zem/run.h"

namespace {

constexpr int kKeyEscape = 27;
constexpr std::size_t kNameOffset = 4;
// The control's "File type not allowed", for a binary file it pushes: the PC takes text only.
constexpr std::uint16_t kTypeNotAllowed = 35;

std::string printable(const std::uint8_t* bytes, std::size_t count) {
    // A text of the control for the terminal (tool/control_text.h).
    return tool_control_text(std::string(reinterpret_cast<const char*>(bytes), count));
}

// Serves one request; `name` gets what it named (for the line on standard output).
std::uint16_t serve_one(const std::uint8_t* request, std::uint16_t length, std::string& name) {
    std::string mnemonic(reinterpret_cast<const char*>(request), 4);
    std::size_t next = 0;
    const char* named = cmd_serve_name_at(request, length, kNameOffset, next);
    if (named)
        name = printable(reinterpret_cast<const std::uint8_t*>(named),
                         std::char_traits<char>::length(named));
    bool has_type = named && next < length;
    std::uint16_t type = has_type ? request[next] : kCmdTransferText;
    if (mnemonic == "R_FL") {
        if (!named) return cmd_serve_refuse(kCtlNoSuchFile);
        return cmd_transfer_is_binary(type) ? cmd_send_binary_blocks(named, type)
                                            : cmd_send_text_blocks(named);
    }
    if (mnemonic == "C_FL") {
        if (!named) return cmd_serve_refuse(kCtlCannotOpen);
        if (type != kCmdTransferText) return cmd_serve_refuse(kTypeNotAllowed);
        return cmd_accept_text_file(named);
    }
    std::uint16_t result = cmd_serve_request(request, length);
    if (result == kLinkUnknownTelegram) return cmd_serve_refuse(kCtlNoPrivilege);
    return result;
}

class ServeCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("DIR", directory_, "the local directory the control may use")->required();
        app.add_option("--drive", drive_letter_, "the drive letter DIR is to the control")
            ->capture_default_str();
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    std::string directory_;
    std::string drive_letter_ = "C";
};

ZemPrepared ServeCommand::prepare(ZemRun& run) {
    if (drive_letter_.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive_letter_[0]))) {
        run.report_text("--drive " + drive_letter_ + ": give one letter, A to Z");
        return ZemPrepared::kUsage;
    }
    return ZemPrepared::kGo;
}

std::uint16_t ServeCommand::run(ZemRun& run) {
    LocRoot root;
    LocError served = loc_root_serve(root, drive_letter_[0], directory_.c_str());
    if (served != LocError::Ok) {
        run.report_text(directory_ + ": " + loc_error_text(served));
        return kZemReported;
    }
    cmd_set_served_root(&root);
    std::uint16_t result = kLinkOk;
    std::uint8_t request[kLinkBufferSize];
    for (;;) {
        ZemFromControl what = ZemFromControl::kMessages;
        std::uint16_t length = 0;
        result = zem_take_from_control(what, request, length);
        if (result == kLinkKeyPressed) {
            int key = link_read_key();
            if (run.stop_requested() || key == kKeyEscape || key == 'q' || key == 'Q') {
                result = kLinkOk;
                break;
            }
            continue;
        }
        if (result != kLinkOk) break;
        if (what == ZemFromControl::kMessages || !zem_is_request(request, length)) continue;
        std::string name;
        std::uint16_t answered = what == ZemFromControl::kRequest
                                     ? serve_one(request, length, name)
                                     : cmd_serve_refuse(kCtlNoPrivilege);
        std::string shown = printable(request, length < 4 ? length : 4);
        if (!name.empty()) shown += " " + name;
        std::printf("%s: %s\n", shown.c_str(),
                    answered == kLinkOk ? "done" : zem_result_text(answered).c_str());
        std::fflush(stdout);
        if (tool_is_link_failure(answered)) {
            result = answered;
            break;
        }
        // A stop that broke a transfer off has had its key: it ends the serving here.
        if (run.stop_requested()) break;
    }
    cmd_set_served_root(nullptr);
    return result;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_serve() {
    return std::make_unique<ServeCommand>();
}
