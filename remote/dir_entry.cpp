// SPDX-License-Identifier: Apache-2.0
#include "remote/dir_entry.h"

#include <cstring>

#include "remote/byte_order.h"
#include "remote/request.h"

// Converts a directory entry to and from its telegram form: big-endian numbers at fixed offsets,
// then the name with a closing zero. Writing cuts a long name to fit the record, whereas reading
// refuses one. The caller's buffer must have room for the longest name and its zero.
std::uint16_t cmd_put_entry(const char* mnemonic, const DirTimeRecord& entry,
                            std::uint8_t* telegram) {
    std::memcpy(telegram, mnemonic, kCmdMnemonicLength);
    cmd_put_be32(telegram + kCmdEntrySizeOffset, entry.size);
    cmd_put_be32(telegram + kCmdEntryTimeOffset, entry.time);
    cmd_put_be32(telegram + kCmdEntryAttributesOffset, entry.attributes);
    std::size_t name_length = cmd_text_length(entry.name, kLocDirNameSize - 1);
    std::memcpy(telegram + kCmdEntryNameOffset, entry.name, name_length);
    telegram[kCmdEntryNameOffset + name_length] = 0;
    return static_cast<std::uint16_t>(kCmdEntryNameOffset + name_length + 1);
}

bool cmd_take_entry(const std::uint8_t* telegram, std::size_t length, DirTimeRecord& entry) {
    // At least one byte of the name field must have arrived, if only its zero.
    if (length <= kCmdEntryNameOffset) return false;
    const std::uint8_t* name = telegram + kCmdEntryNameOffset;
    // The search stops at the received length, so a name without a zero is refused rather than
    // read past the end.
    const void* zero = std::memchr(name, 0, length - kCmdEntryNameOffset);
    if (!zero) return false;
    std::size_t name_length =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - name);
    if (name_length >= kLocDirNameSize) return false;

    DirTimeRecord taken;
    // The count includes the zero, which the check above left room for.
    std::memcpy(taken.name, name, name_length + 1);
    taken.size = cmd_get_be32(telegram + kCmdEntrySizeOffset);
    taken.time = cmd_get_be32(telegram + kCmdEntryTimeOffset);
    taken.attributes = cmd_get_be32(telegram + kCmdEntryAttributesOffset);
    entry = taken;
    return true;
}
