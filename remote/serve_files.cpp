// SPDX-License-Identifier: Apache-2.0
#include "remote/serve_files.h"

#include <cstdio>

#include "link/errors.h"
#include "link/link.h"
#include "local/files.h"
#include "remote/request.h"
#include "remote/serve_answer.h"
#include "remote/served_root.h"

namespace {

// C_FA: the protection flag, then the file name.
constexpr std::size_t kProtectionOffset = 5;
// One byte further than in the requests that begin with a name, because the flag lies between
// mnemonic and name.
constexpr std::size_t kAttributeNameOffset = 6;

// The two names of a C_FR or C_FC request; false when either is not whole.
bool take_two_names(const std::uint8_t* request, std::uint16_t length, const char*& first,
                    const char*& second) {
    std::size_t next = 0;
    first = cmd_serve_name_at(request, length, kCmdMnemonicLength, next);
    // The offset is passed by value and next by reference, so using the same variable for both is
    // sound: the search starts at the old value and next then moves past the second name. With "A"
    // at offset 4, next is 6 and the second name starts there.
    second = first ? cmd_serve_name_at(request, length, next, next) : nullptr;
    return second != nullptr;
}

// The answer to a copy by loc_copy's result.
std::uint16_t answer_copy(int copied) {
    // Each outcome has its own code, and the default takes in any result not named here, so a new
    // loc_copy result would be answered with 45 until it gets a case.
    switch (copied) {
        case kLocCopyDone:
            return link_send_ok();
        case kLocCopyTargetExists:
            return cmd_serve_refuse(kCtlExists);
        case kLocCopyCannotOpen:
            return cmd_serve_refuse(kCtlCannotCreate);
        case kLocCopyNoBuffer:
            return cmd_serve_refuse(kCtlNoSpace);
        default:  // reading or writing failed
            return cmd_serve_refuse(kCtlAccessFailed);
    }
}

}  // namespace

std::uint16_t cmd_answer_delete_file(const char* name) {
    if (!name || !cmd_name_fits(name)) return cmd_serve_refuse(kCtlBadFileName);
    LocRoot* root = cmd_served_root();
    if (!root) return cmd_serve_refuse(kCtlCannotDelete);
    if (LocError error = loc_delete(*root, name); error != LocError::Ok) {
        return cmd_serve_refuse(cmd_serve_code(error, kCtlCannotDelete));
    }
    return link_send_ok();
}

std::uint16_t cmd_answer_rename_file(const std::uint8_t* request, std::uint16_t length) {
    const char* old_name = nullptr;
    const char* new_name = nullptr;
    // Both names are checked before the root is touched, so a request with one good and one broken
    // name changes nothing.
    if (!take_two_names(request, length, old_name, new_name)) {
        return cmd_serve_refuse(kCtlBadFileName);
    }
    LocRoot* root = cmd_served_root();
    if (!root) return cmd_serve_refuse(kCtlCannotRename);
    if (LocError error = loc_rename(*root, old_name, new_name); error != LocError::Ok) {
        return cmd_serve_refuse(cmd_serve_code(error, kCtlCannotRename));
    }
    return link_send_ok();
}

std::uint16_t cmd_answer_copy_file(const std::uint8_t* request, std::uint16_t length) {
    const char* source = nullptr;
    const char* target = nullptr;
    if (!take_two_names(request, length, source, target)) return cmd_serve_refuse(kCtlBadFileName);
    LocRoot* root = cmd_served_root();
    if (!root) return cmd_serve_refuse(kCtlCannotOpen);

    // The target is looked at before the source, so when the target exists and the source is
    // missing the control gets 34, not 33. Results other than Ok and TooLong, NotFound being the
    // normal one, go on to the copy.
    LocError target_state = loc_access(*root, target, kLocAccessExists);
    // answer_copy gives the same code if loc_copy itself reports an existing target.
    if (target_state == LocError::Ok) return cmd_serve_refuse(kCtlExists);
    if (target_state == LocError::TooLong) return cmd_serve_refuse(kCtlBadFileName);
    // Opened once on its own, so that a source that cannot be read is told apart from a
    // target that cannot be made.
    LocError why = LocError::Ok;
    std::FILE* probe = loc_fopen(*root, source, "rb", &why);
    // The reason from loc_fopen keeps a source path that does not fit (31) apart from one that
    // cannot be opened (33).
    if (!probe) return cmd_serve_refuse(cmd_serve_code(why, kCtlCannotOpen));
    // loc_copy takes the source by name, not as a stream, so the probe has to be closed here or
    // its handle would leak.
    std::fclose(probe);
    return answer_copy(loc_copy(*root, source, target));
}

std::uint16_t cmd_answer_set_attributes(const std::uint8_t* request, std::uint16_t length) {
    std::size_t next = 0;
    const char* name = cmd_serve_name_at(request, length, kAttributeNameOffset, next);
    if (!name) return cmd_serve_refuse(kCtlBadFileName);
    LocRoot* root = cmd_served_root();
    if (!root) return cmd_serve_refuse(kCtlNoSuchFile);
    // Tested ahead of loc_chmod so that a missing file is answered with 32, leaving 38 for a file
    // that is there but whose protection cannot be changed.
    if (LocError error = loc_access(*root, name, kLocAccessExists); error != LocError::Ok) {
        return cmd_serve_refuse(cmd_serve_code(error, kCtlNoSuchFile));
    }
    // Reading this byte needs no length check of its own: a name found at offset 6 means the
    // request is at least 7 bytes long.
    const bool read_only = request[kProtectionOffset] != 0;
    unsigned permission = read_only ? kLocPermitRead : kLocPermitRead | kLocPermitWrite;
    if (LocError error = loc_chmod(*root, name, permission); error != LocError::Ok) {
        return cmd_serve_refuse(cmd_serve_code(error, kCtlAttributeNotAllowed));
    }
    return link_send_ok();
}
