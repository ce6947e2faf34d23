// SPDX-License-Identifier: Apache-2.0
#include "remote/screen_dump.h"

#include "link/errors.h"
#include "link/link.h"
#include "remote/img_screen_data.h"
#include "remote/request.h"
#include "remote/series.h"

namespace {

// Requests a screen dump and converts it telegram by telegram. Each telegram lands in the shared
// cmd_reply_buffer, so its pixels must reach the output stream before the next one is fetched over
// it. A failed conversion or a stop from the hook breaks the series off, while link errors are
// returned directly.
constexpr char kScreenRequest[] = "R_SD";
constexpr char kScreenData[] = "S_SD";

// An S_SD: the mnemonic, the kind byte, then the pixel code.
constexpr std::uint16_t kKindAt = 4;
constexpr std::uint16_t kCodeAt = 5;

// Converts one S_SD's pixels into `out`. Returns 0, or the code to break the dump off with.
std::uint16_t take_telegram(const std::uint8_t* telegram, std::uint16_t length, bool pcx,
                            ImgStream& out) {
    // Without the kind byte the subtraction below would go negative and wrap to a huge length.
    // Exactly 5 bytes pass, with an empty pixel code.
    if (length < kCodeAt) return kPcBadProgramLine;
    auto convert = pcx ? img_pcx_put_screen_data : img_raw_put_screen_data;
    int result = convert(telegram[kKindAt], telegram + kCodeAt,
                         static_cast<std::uint16_t>(length - kCodeAt), out);
    if (result == kImgConverted) return kLinkOk;
    return result == kImgWriteFailed ? kPcCannotStore : kPcBadProgramLine;
}

}  // namespace

std::uint16_t cmd_read_screen_dump(ImgStream& out, std::uint16_t pcx, std::uint8_t selector) {
    img_start_screen_data();

    const std::uint8_t request[] = {kScreenRequest[0], kScreenRequest[1], kScreenRequest[2],
                                    kScreenRequest[3], selector};
    std::uint16_t length = 0;
    std::uint16_t result = cmd_series_exchange(request, sizeof request, kScreenData,
                                               cmd_reply_buffer, kCmdReplyCapacity, length);
    if (result != kLinkOk) return result;

    for (std::uint16_t telegrams = 0;;) {
        std::uint16_t refused = take_telegram(cmd_reply_buffer, length, pcx != 0, out);
        if (refused != kLinkOk) return cmd_series_break(refused);

        result = cmd_series_next(kScreenData, cmd_reply_buffer, kCmdReplyCapacity, length);
        // The end of the series is tested first; only a nonzero result that is not the end counts
        // as a failure.
        if (cmd_series_ended(result, cmd_reply_buffer, length)) return kLinkOk;
        if (result != kLinkOk) return result;

        ++telegrams;
        // The hook first runs with 1 when the second telegram has arrived, and a stop leaves that
        // telegram unconverted.
        if (link_hook_screen(telegrams)) return cmd_series_break(kPcTransmissionBroken);
    }
}
