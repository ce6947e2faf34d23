// SPDX-License-Identifier: Apache-2.0
#include "remote/file_manage.h"

#include <cstring>
#include <initializer_list>

#include "link/errors.h"
#include "link/link.h"
#include "remote/request.h"

namespace {

// Sends `mnemonic` with one name, or with two, the second right after the first one's zero
// byte, and expects T_OK.
std::uint16_t request_with_names(const char* mnemonic, const char* first,
                                 const char* second = nullptr) {
    // A null first name is sent as an empty text, whereas a null second name means that the
    // request has only one name field.
    if (!first) first = "";
    // Both names are checked before anything is copied, since the request buffer has room only for
    // names that fit.
    if (!cmd_name_fits(first) || (second && !cmd_name_fits(second))) return kCtlBadFileName;

    std::uint8_t request[kCmdMnemonicLength + 2 * kCmdNameFieldSize];
    std::memcpy(request, mnemonic, kCmdMnemonicLength);
    std::size_t length = kCmdMnemonicLength;
    for (const char* name : {first, second}) {
        if (!name) continue;
        char* field = reinterpret_cast<char*>(request + length);
        cmd_normalise_name(field, name);
        // Advances by the text actually written, not by the field size, so the second name follows
        // directly: "A" takes 2 bytes and "BC" the next 3.
        length += std::strlen(field) + 1;
    }

    cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
    std::uint16_t capacity = kCmdReplyCapacity;
    return link_transact(request, static_cast<std::uint16_t>(length), cmd_reply_buffer, capacity);
}

}  // namespace

std::uint16_t cmd_delete_directory(const char* name) {
    return request_with_names("C_DD", name);
}

std::uint16_t cmd_make_directory(const char* name) {
    return request_with_names("C_DM", name);
}

std::uint16_t cmd_change_directory(const char* path) {
    return request_with_names("C_DC", path);
}

std::uint16_t cmd_rename_file(const char* old_name, const char* new_name) {
    // A missing new name becomes an empty text; passed on as null, it would drop the second field
    // and change the request's form.
    return request_with_names("C_FR", old_name, new_name ? new_name : "");
}

std::uint16_t cmd_copy_file(const char* source_name, const char* target_name) {
    return request_with_names("C_FC", source_name, target_name ? target_name : "");
}
