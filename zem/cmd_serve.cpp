// Serving the control's requests from a folder of the PC until Ctrl-C: files fetched and
// pushed, listings, drive and file information, file management. Every path the control sends
// is looked up in the served folder and can never leave it. One line per request on standard
// output.
#include <cctype>
#include <cstdio>
#include <string>

#include "display/display.h"
#include "link/errors.h"
#include "link/link.h"
#include "local/root.h"
#include "platform/keyboard.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "remote/serve_answer.h"
#include "remote/serve_request.h"
#include "remote/served_root.h"
#include "tool/login.h"
#include "zem/commands.h"
#include "zem/from_control.h"
#include "zem/run.h"

namespace {

constexpr std::size_t kNameOffset = 4;

std::string printable(const std::uint8_t* bytes, std::size_t count) {
    std::string text(reinterpret_cast<const char*>(bytes), count);
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(txt_to_utf8(text.c_str(), out.data(), out.size()));
    return out;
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
        // A binary file the control pushes is refused: the PC takes text only.
        if (type != kCmdTransferText) return cmd_serve_refuse(kCtlTypeNotAllowed);
        return cmd_accept_text_file(named);
    }
    std::uint16_t result = cmd_serve_request(request, length);
    if (result == kLinkUnknownTelegram) return cmd_serve_refuse(kCtlNoPrivilege);
    return result;
}

}  // namespace

ZemPrepared zem_prepare_serve(ZemRun& run, ZemArgs& args) {
    if (args.drive_letter.size() != 1 ||
        !std::isalpha(static_cast<unsigned char>(args.drive_letter[0]))) {
        run.report_text("--drive " + args.drive_letter + ": give one letter, A to Z");
        return ZemPrepared::kUsage;
    }
    return ZemPrepared::kGo;
}

std::uint16_t zem_run_serve(ZemRun& run, const ZemArgs& args) {
    LocRoot root;
    LocError served = loc_root_serve(root, args.drive_letter[0], args.first.c_str());
    if (served != LocError::Ok) {
        run.report_text(args.first + ": " + loc_error_text(served));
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
            if (run.stop_requested() || key == kPlatKeyEscape || key == 'q' || key == 'Q') {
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
        if (tool_session_over(answered)) {
            result = answered;
            break;
        }
        // A stop that broke a transfer off has had its key: it ends the serving here.
        if (run.stop_requested()) break;
    }
    cmd_set_served_root(nullptr);
    return result;
}
