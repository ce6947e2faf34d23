// SPDX-License-Identifier: Apache-2.0
#include "remote/access.h"

#include <cstring>

#include "link/link.h"
#include "platform/clock.h"
#include "remote/request.h"

namespace {

// Login and logout each build a small request, a mnemonic with an optional name, and send it in
// one transaction that expects the plain OK reply. The logout adds a pause before it returns.
constexpr char kLogin[] = "A_LG";
constexpr char kLogout[] = "A_LO";

// A request of a mnemonic and an optional name, cut to the name length the control takes.
struct NamedRequest {
    // The extra byte holds the name's closing zero, which the initialiser has already set.
    std::uint8_t bytes[kCmdMnemonicLength + kCmdLoginNameLength + 1] = {};
    std::uint16_t length = 0;
};

NamedRequest build(const char* mnemonic, const char* name) {
    NamedRequest request;
    std::memcpy(request.bytes, mnemonic, kCmdMnemonicLength);
    request.length = kCmdMnemonicLength;
    // A null name sends the mnemonic alone, while an empty one still adds its zero byte. "DNC"
    // adds four bytes.
    if (name) {
        std::size_t length = cmd_text_length(name, kCmdLoginNameLength);
        std::memcpy(request.bytes + kCmdMnemonicLength, name, length);
        request.length = static_cast<std::uint16_t>(kCmdMnemonicLength + length + 1);
    }
    return request;
}

std::uint16_t transact_expecting_ok(const NamedRequest& request) {
    // The expected reply is set up in the same buffer that the transaction then receives, so this
    // must come first.
    cmd_expect_reply(link_tx_buffer, kCmdReplyOk);
    std::uint16_t capacity = kCmdReplyCapacity;
    return link_transact(request.bytes, request.length, link_tx_buffer, capacity);
}

}  // namespace

std::uint16_t cmd_login(const char* name) {
    if (!name) name = "";
    if (std::strcmp(name, "DNC") == 0) link_clear_message_state();
    return transact_expecting_ok(build(kLogin, name));
}

std::uint16_t cmd_logout(const char* name) {
    bool named = name && *name;
    std::uint16_t result = transact_expecting_ok(build(kLogout, named ? name : nullptr));
    plat_pause_ms(kCmdLogoutPauseMs);
    return result;
}
