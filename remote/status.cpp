// SPDX-License-Identifier: Apache-2.0
#include "remote/status.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/byte_order.h"
#include "remote/request.h"

namespace {

// Builds the control's status, screen state and C_RM telegrams and runs each as one exchange. All
// four functions go through transact, which sets the expected mnemonic in the reply buffer before
// sending. cmd_read_status receives into a buffer of its own, while the others share
// cmd_reply_buffer, so each of their exchanges overwrites the reply before it.
constexpr char kReadStatus[] = "R_ST";
constexpr char kStatusReply[] = "S_ST";
constexpr char kSetStatus[] = "C_ST";
constexpr char kReadScreenState[] = "R_SS";
constexpr char kScreenStateReply[] = "S_SS";
constexpr char kSendRm[] = "C_RM";

// S_ST and C_ST: mnemonic, status word, ten status bytes.
constexpr std::size_t kWordOffset = kCmdMnemonicLength;
// The word takes offsets 4 and 5, so the bytes start at 6 and the whole telegram is 6 + 10 = 16
// bytes.
constexpr std::size_t kBytesOffset = kWordOffset + 2;
constexpr std::uint16_t kStatusLength = kBytesOffset + kCmdStatusByteCount;
// S_SS: mnemonic and one byte.
constexpr std::uint16_t kScreenStateLength = kCmdMnemonicLength + 1;

std::uint16_t transact(const std::uint8_t* request, std::uint16_t length, const char* expected,
                       std::uint8_t* reply, std::uint16_t& reply_length) {
    // Has to come before the exchange, since the reply overwrites the same buffer that names the
    // expected mnemonic.
    cmd_expect_reply(reply, expected);
    return link_transact(request, length, reply, reply_length);
}

// A request of the bare mnemonic.
std::uint16_t transact_bare(const char* mnemonic, const char* expected, std::uint8_t* reply,
                            std::uint16_t& reply_length) {
    // Exactly the four characters: the constant's zero byte is not part of the telegram.
    std::uint8_t request[kCmdMnemonicLength];
    std::memcpy(request, mnemonic, kCmdMnemonicLength);
    return transact(request, kCmdMnemonicLength, expected, reply, reply_length);
}

}  // namespace

std::uint16_t cmd_read_status(std::uint16_t& word, std::uint8_t bytes[kCmdStatusByteCount]) {
    std::uint8_t reply[kStatusLength];
    std::uint16_t length = kStatusLength;
    std::uint16_t result = transact_bare(kReadStatus, kStatusReply, reply, length);
    if (result != kLinkOk) return result;
    // Checked before either output is written, so a short reply leaves both as they were. A longer
    // one does not get this far, because the buffer offered is exactly 16 bytes.
    if (length < kStatusLength) return kLinkFormatError;
    word = cmd_get_be16(reply + kWordOffset);
    std::memcpy(bytes, reply + kBytesOffset, kCmdStatusByteCount);
    return kLinkOk;
}

std::uint16_t cmd_set_status(std::uint16_t word, const std::uint8_t bytes[kCmdStatusByteCount]) {
    // The zero fill is what a null bytes argument sends: the copy below is then skipped and
    // offsets 6 to 15 stay zero.
    std::uint8_t request[kStatusLength] = {};
    std::memcpy(request, kSetStatus, kCmdMnemonicLength);
    cmd_put_be16(request + kWordOffset, word);
    if (bytes) std::memcpy(request + kBytesOffset, bytes, kCmdStatusByteCount);
    std::uint16_t capacity = kCmdReplyCapacity;
    return transact(request, kStatusLength, kCmdReplyOk, cmd_reply_buffer, capacity);
}

std::uint16_t cmd_read_screen_state(std::uint8_t& state) {
    std::uint16_t length = kCmdReplyCapacity;
    std::uint16_t result =
        transact_bare(kReadScreenState, kScreenStateReply, cmd_reply_buffer, length);
    if (result != kLinkOk) return result;
    if (length < kScreenStateLength) return kLinkFormatError;
    // The first byte after the mnemonic; any further bytes of the reply are ignored.
    state = cmd_reply_buffer[kCmdMnemonicLength];
    return kLinkOk;
}

std::uint16_t cmd_send_rm(const std::uint8_t* bytes, std::uint16_t count) {
    // A null pointer is allowed with a count of 0, which sends the bare mnemonic. The count is
    // limited before the copy because the request buffer has room for 252 bytes and no more.
    if (count > kCmdRmMaxCount || (count > 0 && !bytes)) return kCtlBadParameter;
    std::uint8_t request[kCmdMnemonicLength + kCmdRmMaxCount];
    std::memcpy(request, kSendRm, kCmdMnemonicLength);
    // Skipped for 0 because memcpy must not be given a null pointer even when it copies nothing.
    if (count > 0) std::memcpy(request + kCmdMnemonicLength, bytes, count);
    std::uint16_t capacity = kCmdReplyCapacity;
    // The sum is computed in a wider type; at most it is 4 + 252 = 256, so the cast loses nothing.
    return transact(request, static_cast<std::uint16_t>(kCmdMnemonicLength + count), kCmdReplyOk,
                    cmd_reply_buffer, capacity);
}
