// SPDX-License-Identifier: Apache-2.0
#include "remote/serve_request.h"

#include <cstring>

#include "link/errors.h"
#include "local/dir_list.h"
#include "local/read_dir.h"
#include "remote/directory.h"
#include "remote/drive_info.h"
#include "remote/file_info.h"
#include "remote/request.h"
#include "remote/serve_answer.h"
#include "remote/serve_dirs.h"
#include "remote/serve_files.h"
#include "remote/served_root.h"

namespace {

// Picks the answer for a request by its four-character mnemonic. Requests without a name are
// matched first, then those handed over whole, which take their own names, and last those whose
// single name is cut out here with its bounds. Each branch ends in one answer function or a
// refusal, and an unknown mnemonic returns a code with nothing sent.
constexpr char kWholeDirectory[] = "*.*";

bool is(const std::uint8_t* request, const char* mnemonic) {
    // Reads four bytes of the request whatever its length, so callers must have checked the length
    // first, as cmd_serve_request does.
    return std::memcmp(request, mnemonic, kCmdMnemonicLength) == 0;
}

std::uint16_t serve_directory() {
    LocRoot* root = cmd_served_root();
    // The local list is shared, so entries left by an earlier listing are dropped before the new
    // one is read.
    loc_dir_free(LocDirList::Local);
    LocDirSummary summary;
    if (!root || loc_read_dir(*root, kWholeDirectory, false, summary) != LocError::Ok) {
        // A read that failed midway may have left entries behind; freeing them keeps a partial
        // listing from staying in the shared list.
        loc_dir_free(LocDirList::Local);
        return cmd_serve_refuse(kCtlAccessFailed);
    }
    return cmd_answer_directory();
}

// The requests that carry one name from offset 4 on.
using NameAnswer = std::uint16_t (*)(const char* name);
// Pairs a mnemonic with an answer that wants just the name; a further request of this shape needs
// only a table row.
struct NamedRequest {
    const char* mnemonic;
    NameAnswer answer;
};
constexpr NamedRequest kNamedRequests[] = {
    {"C_DD", &cmd_answer_delete_directory},
    {"C_DM", &cmd_answer_make_directory},
    {"C_FD", &cmd_answer_delete_file},
    {"R_FI", &cmd_answer_file_info},
};

// The requests handed over whole.
using TelegramAnswer = std::uint16_t (*)(const std::uint8_t* request, std::uint16_t length);
struct WholeRequest {
    const char* mnemonic;
    TelegramAnswer answer;
};
constexpr WholeRequest kWholeRequests[] = {
    {"C_FR", &cmd_answer_rename_file},
    {"C_FC", &cmd_answer_copy_file},
    {"C_FA", &cmd_answer_set_attributes},
};

}  // namespace

std::uint16_t cmd_serve_request(const std::uint8_t* request, std::uint16_t length) {
    if (!request || length < kCmdMnemonicLength) return kLinkUnknownTelegram;
    if (is(request, "R_DI")) return cmd_answer_drive_info();
    if (is(request, "R_DR")) return serve_directory();
    for (const WholeRequest& r : kWholeRequests) {
        if (is(request, r.mnemonic)) return r.answer(request, length);
    }

    std::size_t next = 0;
    const char* name = nullptr;
    // Called only once a mnemonic has matched, so an unknown request gets 22 and not a refusal for
    // its name.
    auto take_name = [&]() {
        name = cmd_serve_name_at(request, length, kCmdMnemonicLength, next);
        return name != nullptr;
    };
    for (const NamedRequest& r : kNamedRequests) {
        if (!is(request, r.mnemonic)) continue;
        return take_name() ? r.answer(name) : cmd_serve_refuse(kCtlBadFileName);
    }
    if (is(request, "C_DC")) {
        if (!take_name()) return cmd_serve_refuse(kCtlBadFileName);
        // The change of drive writes into its path, and the request is const, so a copy is handed
        // over. The longest name taken, 79 characters and its zero byte, fills these 80 bytes
        // exactly.
        char path[kCmdServePathSize];
        std::memcpy(path, name, std::strlen(name) + 1);
        return cmd_answer_change_directory(path);
    }
    return kLinkUnknownTelegram;
}
