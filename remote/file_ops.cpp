// SPDX-License-Identifier: Apache-2.0
#include "remote/file_ops.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/request.h"

namespace {

// Builds the requests that delete a file or change one of its attributes, and waits for the
// control's acknowledgement. Both operations treat a null text as empty and check lengths before
// they fill a stack buffer, so a refused argument never reaches the link. Replies land in the
// shared cmd_reply_buffer, which is prepared with the expected mnemonic before each transaction.
constexpr char kDeleteFile[] = "C_FD";
constexpr char kSetAttribute[] = "C_FA";

// The attribute request: mnemonic, selector, value, then the name and the code, each ended by
// its zero byte.
constexpr std::size_t kAttributeHeader = kCmdMnemonicLength + 2;

// The reply capacity the attribute change passes: its own request buffer's size.
constexpr std::uint16_t kAttributeReplyCapacity = kCmdAttributeRequestSize;

}  // namespace

std::uint16_t cmd_delete_file(const char* file_name) {
    if (!file_name) file_name = "";
    if (!cmd_name_fits(file_name)) return kCtlBadFileName;

    cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
    std::uint8_t request[kCmdMnemonicLength + kCmdNameFieldSize];
    std::memcpy(request, kDeleteFile, kCmdMnemonicLength);
    char* name = reinterpret_cast<char*>(request + kCmdMnemonicLength);
    cmd_normalise_name(name, file_name);
    // Counts the name's zero byte but not the unused rest of the buffer, which is not sent.
    auto length = static_cast<std::uint16_t>(kCmdMnemonicLength + std::strlen(name) + 1);

    std::uint16_t capacity = kCmdReplyCapacity;
    return link_transact(request, length, cmd_reply_buffer, capacity);
}

std::uint16_t cmd_set_attribute(const char* file_name, std::uint16_t selector, std::uint16_t value,
                                const char* access_code) {
    if (!file_name) file_name = "";
    if (!access_code) access_code = "";
    // The limit is one above the maximum, so that a code of 80 or more characters can be told from
    // one of exactly 79.
    std::size_t code_length = cmd_text_length(access_code, kCmdAccessCodeLength + 1);
    if (code_length > kCmdAccessCodeLength) return kCtlAttributeNotAllowed;
    if (!cmd_name_fits(file_name)) return kCtlBadFileName;

    char name[kCmdNameFieldSize];
    cmd_normalise_name(name, file_name);
    std::size_t name_length = std::strlen(name);
    std::size_t length = kAttributeHeader + name_length + 1 + code_length + 1;
    // Each text may be within its own limit and still be too long together. With a 79-character
    // name, a 15-character code gives 6 + 80 + 16 = 102 and fits; one of 16 characters gives 103
    // and is refused. The copies below rely on this check.
    if (length > kCmdAttributeRequestSize) return kCtlAttributeNotAllowed;

    cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
    std::uint8_t request[kCmdAttributeRequestSize];
    std::memcpy(request, kSetAttribute, kCmdMnemonicLength);
    request[kCmdMnemonicLength] = static_cast<std::uint8_t>(selector);  // low 8 bits
    request[kCmdMnemonicLength + 1] = static_cast<std::uint8_t>(value);
    std::memcpy(request + kAttributeHeader, name, name_length + 1);
    std::memcpy(request + kAttributeHeader + name_length + 1, access_code, code_length);
    // The code was copied without its zero byte, which belongs in the last place; an empty code
    // leaves just this byte after the name.
    request[length - 1] = '\0';

    std::uint16_t capacity = kAttributeReplyCapacity;
    return link_transact(request, static_cast<std::uint16_t>(length), cmd_reply_buffer, capacity);
}
