// SPDX-License-Identifier: Apache-2.0
#include "remote/directory.h"

#include <limits>

#include "link/errors.h"
#include "link/link.h"
#include "local/dir_list.h"
#include "remote/dir_entry.h"
#include "remote/request.h"
#include "remote/series.h"

namespace {

// Moves directory listings across the link in both directions, one entry telegram at a time. On
// the reading side the request brings the first entry, and each cmd_series_next call brings the
// following telegram until the series ends; the counters stay local until then. On the serving
// side the local list is walked, and an entry must be acknowledged before the next one goes out.
// Both sides feed running totals to the same progress hook.
constexpr char kEntry[] = "S_DR";
constexpr std::uint8_t kListRequest[] = {'R', '_', 'D', 'R'};
constexpr std::uint8_t kEndOfSeries[] = {'T', '_', 'F', 'D'};

// Comparing with the room left avoids a sum that wraps: for total 0xFFFFFFF0 and size 0x20 the
// room is 0x0F, so the result is 0xFFFFFFFF.
std::uint32_t add_saturated(std::uint32_t total, std::uint32_t size) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    return size > kMax - total ? kMax : total + size;
}

}  // namespace

std::uint16_t cmd_read_directory(std::uint16_t& count, std::uint32_t& total, bool by_ext) {
    std::uint8_t reply[kCmdEntryMaxLength];
    std::uint16_t length = 0;
    std::uint16_t result =
        cmd_series_exchange(kListRequest, sizeof kListRequest, kEntry, reply, sizeof reply, length);
    // The end of a series comes with a result other than kLinkOk, so this test must precede the
    // next one, or an empty directory would be returned as an error.
    if (cmd_series_ended(result, reply, length)) return kLinkOk;
    if (result != kLinkOk) return result;

    std::uint16_t entries = 0;
    std::uint32_t bytes = 0;
    for (;;) {
        DirTimeRecord entry;
        if (!cmd_take_entry(reply, length, entry)) return cmd_series_break(kLinkFormatError);
        if (loc_dir_add_remote(entry, by_ext) != kLocDirInserted) {
            return cmd_series_break(kPcCannotStore);
        }
        ++entries;
        bytes = add_saturated(bytes, entry.size);
        if (link_hook_dir(entries, bytes)) return cmd_series_break(kPcTransmissionBroken);

        result = cmd_series_next(kEntry, reply, sizeof reply, length);
        if (cmd_series_ended(result, reply, length)) break;
        if (result != kLinkOk) return result;
    }
    count = entries;
    total = bytes;
    return kLinkOk;
}

std::uint16_t cmd_answer_directory() {
    std::uint16_t entries = 0;
    std::uint32_t bytes = 0;
    DirTimeRecord entry;
    for (bool restart = true; loc_dir_next(restart, entry) == 0; restart = false) {
        std::uint8_t telegram[kCmdEntryMaxLength];
        std::uint16_t length = cmd_put_entry(kEntry, entry, telegram);
        cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
        // Set anew for each entry, because link_transact overwrites it with the length of the
        // reply.
        std::uint16_t capacity = kCmdReplyCapacity;
        std::uint16_t result = link_transact(telegram, length, cmd_reply_buffer, capacity);
        if (result != kLinkOk) return result;
        ++entries;
        bytes = add_saturated(bytes, entry.size);
        // The hook runs for its progress report; a key pressed does not stop this series.
        (void)link_hook_dir(entries, bytes);
    }
    return link_send(kEndOfSeries, sizeof kEndOfSeries);
}
