// SPDX-License-Identifier: Apache-2.0
#include "remote/memory_block.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/byte_order.h"
#include "remote/request.h"

namespace {

// Builds one write request, made of mnemonic, big-endian address, count byte and data, and returns
// the result of its exchange with the control.
constexpr char kMemoryBlock[] = "C_MB";
constexpr std::size_t kAddressOffset = kCmdMnemonicLength;
constexpr std::size_t kCountOffset = kAddressOffset + 4;
constexpr std::size_t kDataOffset = kCountOffset + 1;

}  // namespace

std::uint16_t cmd_mb_write(std::uint32_t address, std::uint8_t count, const std::uint8_t* data) {
    if (count > kCmdMemoryBlockMax || (count > 0 && !data)) return kCtlBadParameter;
    // Room for the largest block: 4 + 4 + 1 + 247 = 256 bytes.
    std::uint8_t request[kDataOffset + kCmdMemoryBlockMax];
    std::memcpy(request, kMemoryBlock, kCmdMnemonicLength);
    cmd_put_be32(request + kAddressOffset, address);
    request[kCountOffset] = count;
    // A count of 0 may come with null data, which memcpy must not be given; the request then ends
    // after its count byte.
    if (count > 0) std::memcpy(request + kDataOffset, data, count);

    cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
    std::uint16_t capacity = kCmdReplyCapacity;
    return link_transact(request, static_cast<std::uint16_t>(kDataOffset + count), cmd_reply_buffer,
                         capacity);
}
