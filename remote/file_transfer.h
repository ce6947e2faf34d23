// SPDX-License-Identifier: Apache-2.0
// What the file transfers in both directions share: the transfer types, the data telegram
// S_FL and how much one carries, and the codes they give.
#pragma once

#include <cstddef>
#include <cstdint>

// Transfer types. Text moves lines, each ended by a zero byte on the line; binary moves the
// bytes as they are. The PC treats both binary types alike; the control decides what they
// mean. Every other type is refused with 50.
constexpr std::uint16_t kCmdTransferText = 0;
constexpr std::uint16_t kCmdTransferBinary = 1;
constexpr std::uint16_t kCmdTransferBinaryOther = 2;

// True for a binary transfer type (1 or 2). Errors: none.
constexpr bool cmd_transfer_is_binary(std::uint16_t type) {
    return type == kCmdTransferBinary || type == kCmdTransferBinaryOther;
}

// The data telegram of a file, its data bytes at most, and at most the text data the PC puts
// in one (one line of up to 251 characters, so that its zero byte fits the telegram).
constexpr char kCmdFileData[] = "S_FL";
constexpr std::size_t kCmdFileDataSize = 252;
constexpr std::size_t kCmdTextDataSize = kCmdFileDataSize - 1;

// The request that fetches a file, and the one that announces a file sent.
constexpr char kCmdFetchFile[] = "R_FL";
constexpr char kCmdAnnounceFile[] = "C_FL";

// A local file that could not be read to its end gives 45 (kCtlAccessFailed, "Access to file
// not possible"): the series is broken off, so the control never stores a truncated file as
// complete. A fetch gives 34 (kCtlExists, "File/Dir already exists") for a local file it must
// not replace.

// Refuses the control's request (a C_FL or R_FL the PC serves) with T_ER and `code`. Returns
// `code`. Errors: the send's own result when the T_ER could not be sent (a link error).
std::uint16_t cmd_refuse_request(std::uint16_t code);
