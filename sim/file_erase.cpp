// SPDX-License-Identifier: Apache-2.0
// The erase tool's two requests: the protection change and the deletion of a file.
//   C_FA selector, value, name, access code
//        31 / 32 for the name (sim/files.h); 38 for a selector other than 3, or a missing or
//        wrong access code (always without --access-code); otherwise value 0 lifts the
//        write protection and any other value sets it, T_OK.
//   C_FD name
//        31 / 32 for the name; 36 for a protected file (or one the host will not delete);
//        otherwise the file is deleted, T_OK.
// Both need a login.
#include <algorithm>

#include "link/errors.h"
#include "link/telegrams.h"
#include "sim/registry.h"
#include "sim/request.h"

namespace {

// The attribute selector of write protection.
constexpr std::uint8_t kAttributeWriteProtection = 3;
// C_FA payload: selector, value, name and its zero byte, access code and its zero byte.
constexpr std::size_t kAttributeNameOffset = 2;
constexpr std::uint8_t kMaskByte = '*';

void serve_attribute(SimRequest& request) {
    std::string name;
    std::string code;
    std::size_t next = 0;
    if (request.payload_size() < kAttributeNameOffset) {
        request.answer_error(kCtlBadParameter);
        return;
    }
    if (!request.text_at(kAttributeNameOffset, name, next)) {
        request.answer_error(static_cast<std::uint8_t>(kCtlBadFileName));
        return;
    }
    // A request without an access code at all is one with a wrong code.
    if (next < request.payload_size() && !request.text_at(next, code, next)) {
        request.answer_error(kCtlBadParameter);
        return;
    }
    ControlFiles& files = request.session().files();
    std::string host_path;
    std::uint16_t found = files.find_file(name, host_path);
    if (found != kLinkOk) {
        request.answer_error(static_cast<std::uint8_t>(found));
        return;
    }
    const std::uint8_t selector = request.payload()[0];
    const std::uint8_t value = request.payload()[1];
    if (selector != kAttributeWriteProtection || !request.session().access_code_matches(code)) {
        request.answer_error(static_cast<std::uint8_t>(kCtlAttributeNotAllowed));
        return;
    }
    std::uint16_t result = files.set_protected(host_path, value != 0);
    if (result != kLinkOk) {
        request.answer_error(static_cast<std::uint8_t>(result));
        return;
    }
    request.answer_ok();
}

// Everything after the name's zero byte belongs to the access code: every byte of it but the
// zero bytes is masked in the log, whatever the PC sent there.
void mask_attribute(std::vector<std::uint8_t>& telegram) {
    std::size_t start = std::min(kLinkMnemonicLength + kAttributeNameOffset, telegram.size());
    auto name_end =
        std::find(telegram.begin() + static_cast<std::ptrdiff_t>(start), telegram.end(), 0);
    if (name_end == telegram.end()) return;
    for (auto it = name_end + 1; it != telegram.end(); ++it) {
        if (*it != 0) *it = kMaskByte;
    }
}

void serve_delete(SimRequest& request) {
    std::string name;
    std::size_t next = 0;
    if (!request.text_at(0, name, next)) {
        request.answer_error(static_cast<std::uint8_t>(kCtlBadFileName));
        return;
    }
    ControlFiles& files = request.session().files();
    std::string host_path;
    std::uint16_t result = files.find_file(name, host_path);
    if (result == kLinkOk) result = files.remove(host_path);
    if (result != kLinkOk) {
        request.answer_error(static_cast<std::uint8_t>(result));
        return;
    }
    request.answer_ok();
}

const SimRegistration kAttribute{
    SimHandler{"C_FA", SimAccess::kLoggedIn, &serve_attribute, &mask_attribute}};
const SimRegistration kDelete{SimHandler{"C_FD", SimAccess::kLoggedIn, &serve_delete}};

}  // namespace
