#include "remote/screen_dump.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/img_screen_data.h"
#include "remote/request.h"

namespace {

constexpr char kScreenRequest[] = "R_SD";
constexpr char kScreenData[] = "S_SD";
constexpr char kSeriesEnd[] = "T_FD";

// An S_SD: the mnemonic, the kind byte, then the pixel code.
constexpr std::uint16_t kKindAt = 4;
constexpr std::uint16_t kCodeAt = 5;

// Breaks the series off with `code`; the result of the send when it failed, else `code`.
std::uint16_t break_off(std::uint16_t code) {
    std::uint16_t sent = link_send_break(code);
    return sent != kLinkOk ? sent : code;
}

// Converts one S_SD's pixels into `out`. Returns 0, or the code to break the dump off with.
std::uint16_t take_telegram(const std::uint8_t* telegram, std::uint16_t length, bool pcx,
                            ImgStream& out) {
    if (length < kCodeAt) return kCmdBadScreenData;
    auto convert = pcx ? img_pcx_put_screen_data : img_raw_put_screen_data;
    int result = convert(telegram[kKindAt], telegram + kCodeAt,
                         static_cast<std::uint16_t>(length - kCodeAt), out);
    if (result == kImgConverted) return kLinkOk;
    return result == kImgWriteFailed ? kPcCannotStore : kCmdBadScreenData;
}

}  // namespace

std::uint16_t cmd_read_screen_dump(ImgStream& out, std::uint16_t pcx, std::uint8_t selector) {
    img_start_screen_data();

    const std::uint8_t request[] = {kScreenRequest[0], kScreenRequest[1], kScreenRequest[2],
                                    kScreenRequest[3], selector};
    cmd_expect_reply(cmd_reply_buffer, kScreenData);
    std::uint16_t length = kCmdReplyCapacity;
    std::uint16_t result = link_transact(request, sizeof request, cmd_reply_buffer, length);
    if (result != kLinkOk) return result;

    const std::uint8_t ok[] = {'T', '_', 'O', 'K'};
    for (std::uint16_t telegrams = 0;;) {
        std::uint16_t refused = take_telegram(cmd_reply_buffer, length, pcx != 0, out);
        if (refused != kLinkOk) return break_off(refused);

        cmd_expect_reply(cmd_reply_buffer, kScreenData);
        length = kCmdReplyCapacity;
        result = link_transact(ok, sizeof ok, cmd_reply_buffer, length);
        if (result == kLinkUnexpected &&
            std::memcmp(cmd_reply_buffer, kSeriesEnd, kCmdMnemonicLength) == 0) {
            return kLinkOk;
        }
        if (result != kLinkOk) return result;

        ++telegrams;
        if (link_hook_screen(telegrams)) return break_off(kPcTransmissionBroken);
    }
}
