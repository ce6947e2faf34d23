// SPDX-License-Identifier: Apache-2.0
#include "remote/drive_info.h"

#include <cstring>
#include <iterator>

#include "link/errors.h"
#include "link/link.h"
#include "local/read_dir.h"
#include "local/root.h"
#include "remote/byte_order.h"
#include "remote/request.h"
#include "remote/served_root.h"

namespace {

// Exchanges drive information as one telegram with fixed offsets, whose only variable part is the
// directory text at its end. The reading side checks the length and finds the text's zero byte
// before it writes any output. The answering side fills a zeroed buffer, takes free space and
// directory from the served root, and sends just the part in use.
constexpr char kDriveInfo[] = "S_DI";
constexpr std::uint8_t kRequest[] = {'R', '_', 'D', 'I'};

constexpr std::size_t kFreeOffset = 4;
constexpr std::size_t kAttrNamesOffset = 8;
constexpr std::size_t kDescriptionOffset = kAttrNamesOffset + kCmdAttrNameTableSize;
constexpr std::size_t kPathOffset = kDescriptionOffset + kCmdDriveDescriptionSize;
// The reply capacity: the longest S_DI, whose directory fills its 80 bytes.
constexpr std::size_t kMaxLength = kPathOffset + kCmdDrivePathSize;
// Pins the layout: the description starts at 8 + 128 = 136, the path at 136 + 32 = 168, and 80
// more bytes make 248. A changed field size stops the build.
static_assert(kPathOffset == 168 && kMaxLength == 248);

constexpr std::size_t kAttrNameSize = 4;
constexpr const char* kPcAttrNames[] = {"R", "A", "H", "S", "D"};
constexpr std::uint8_t kPcDescription[] = {0x23, 0x01, 0x09, 0x09, 0x40};

}  // namespace

std::uint16_t cmd_read_drive_info(std::uint32_t& free_bytes, char* path, std::uint8_t* attr_names,
                                  std::uint8_t* description) {
    std::uint8_t reply[kMaxLength];
    cmd_expect_reply(reply, kDriveInfo);
    std::uint16_t length = sizeof reply;
    std::uint16_t result = link_transact(kRequest, sizeof kRequest, reply, length);
    if (result != kLinkOk) return result;
    // An empty directory still needs its zero byte, so 168 bytes are refused and 169 accepted.
    // This also keeps the subtraction in the next statement from wrapping.
    if (length <= kPathOffset) return kLinkFormatError;
    const void* zero = std::memchr(reply + kPathOffset, 0, length - kPathOffset);
    if (!zero) return kLinkFormatError;

    free_bytes = cmd_get_be32(reply + kFreeOffset);
    std::size_t path_length =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (reply + kPathOffset));
    // The zero byte was found within at most 80 bytes, so the text and its end fit the caller's
    // buffer.
    std::memcpy(path, reply + kPathOffset, path_length + 1);
    std::memcpy(attr_names, reply + kAttrNamesOffset, kCmdAttrNameTableSize);
    std::memcpy(description, reply + kDescriptionOffset, kCmdDriveDescriptionSize);
    return kLinkOk;
}

std::uint16_t cmd_answer_drive_info() {
    // The zero fill is relied on below: it pads the attribute names, which are copied without
    // their zero bytes, and it supplies free space 0 and an empty path when there is no served
    // root.
    std::uint8_t telegram[kMaxLength] = {};
    std::memcpy(telegram, kDriveInfo, kCmdMnemonicLength);
    for (std::size_t slot = 0; slot < std::size(kPcAttrNames); ++slot) {
        std::memcpy(telegram + kAttrNamesOffset + slot * kAttrNameSize, kPcAttrNames[slot],
                    std::strlen(kPcAttrNames[slot]));
    }
    std::memcpy(telegram + kDescriptionOffset, kPcDescription, sizeof kPcDescription);

    char* path = reinterpret_cast<char*>(telegram + kPathOffset);
    if (LocRoot* root = cmd_served_root()) {
        cmd_put_be32(telegram + kFreeOffset, loc_disk_free(*root, 0));
        // A directory that does not fit leaves the text empty.
        (void)loc_root_current_dir(*root, path, kCmdDrivePathSize);
    }
    // For "C:\NC" this gives 168 + 5 + 1 = 174.
    auto length = static_cast<std::uint16_t>(kPathOffset + std::strlen(path) + 1);
    return link_send(telegram, length);
}
