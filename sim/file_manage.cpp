// SPDX-License-Identifier: Apache-2.0
// The control's file management: directories made, removed and changed to, files renamed and
// copied. Each answers T_OK or T_ER with the control's code; names are looked up as in
// sim/files.h (31 for a name the control cannot parse).
//   C_DD name          55 no such directory; 54 not empty, the current directory of a drive
//                      (or holding one), or one the host will not remove
//   C_DM name          32 the directory it goes in does not exist; 34 the name exists; 37 the
//                      host will not make it
//   C_FR old, new      32 no such file; 48 a write-protected file, or a rename the host
//                      refuses; 34 the new name exists
//   C_FC source, target  32 no such source; 34 the target exists; 33 the source cannot be
//                      read; 37 the target cannot be written
//   C_DC path          47 no such drive or directory; the drive becomes current with its
//                      directory ("PLC:" alone keeps the drive's own current directory)
// All need a login.
#include "link/errors.h"
#include "sim/registry.h"
#include "sim/request.h"

namespace {

// The lookup's "no such entry" told as this request's own code.
std::uint8_t code_of(std::uint16_t found, std::uint8_t not_found) {
    return static_cast<std::uint8_t>(found == kCtlNoSuchFile ? not_found : found);
}

// The request's names: one text, or two one after the other. False after answering 31.
bool take_names(SimRequest& request, std::string& first, std::string* second) {
    std::size_t next = 0;
    if (request.text_at(0, first, next) && (!second || request.text_at(next, *second, next))) {
        return true;
    }
    request.answer_error(static_cast<std::uint8_t>(kCtlBadFileName));
    return false;
}

void answer(SimRequest& request, std::uint16_t result) {
    if (result == kLinkOk) {
        request.answer_ok();
    } else {
        request.answer_error(static_cast<std::uint8_t>(result));
    }
}

void serve_remove_dir(SimRequest& request) {
    std::string name;
    if (!take_names(request, name, nullptr)) return;
    ControlFiles& files = request.session().files();
    std::string host;
    std::uint16_t result = code_of(files.find_directory(name, host), kCtlNoSuchDir);
    if (result == kLinkOk) result = files.remove_directory(host, kCtlCannotRemoveDir);
    answer(request, result);
}

void serve_make_dir(SimRequest& request) {
    std::string name;
    if (!take_names(request, name, nullptr)) return;
    ControlFiles& files = request.session().files();
    std::string host;
    bool exists = false;
    std::uint16_t result = files.find_new_entry(name, host, exists);
    if (result == kLinkOk && exists) result = kCtlExists;
    if (result == kLinkOk) result = files.make_directory(host, kCtlCannotCreate);
    answer(request, result);
}

void serve_rename(SimRequest& request) {
    std::string old_name, new_name;
    if (!take_names(request, old_name, &new_name)) return;
    ControlFiles& files = request.session().files();
    std::string from, to;
    bool exists = false;
    std::uint16_t result = files.find_file(old_name, from);
    if (result == kLinkOk && files.is_protected(from)) result = kCtlCannotRename;
    if (result == kLinkOk) result = files.find_new_entry(new_name, to, exists);
    if (result == kLinkOk && exists) result = kCtlExists;
    if (result == kLinkOk) result = files.rename(from, to, kCtlCannotRename);
    answer(request, result);
}

void serve_copy(SimRequest& request) {
    std::string source_name, target_name;
    if (!take_names(request, source_name, &target_name)) return;
    ControlFiles& files = request.session().files();
    std::string source, target;
    bool exists = false;
    std::vector<std::uint8_t> data;
    std::uint16_t result = files.find_file(source_name, source);
    if (result == kLinkOk) result = files.find_new_entry(target_name, target, exists);
    if (result == kLinkOk && exists) result = kCtlExists;
    if (result == kLinkOk) result = files.read_file(source, data, kCtlCannotOpen);
    if (result == kLinkOk) result = files.write_file(target, data, kCtlCannotCreate);
    answer(request, result);
}

void serve_change_dir(SimRequest& request) {
    std::string path;
    if (!take_names(request, path, nullptr)) return;
    answer(request, code_of(request.session().files().change_directory(path), kCtlCannotChangeDir));
}

const SimRegistration kRemoveDir{SimHandler{"C_DD", SimAccess::kLoggedIn, &serve_remove_dir}};
const SimRegistration kMakeDir{SimHandler{"C_DM", SimAccess::kLoggedIn, &serve_make_dir}};
const SimRegistration kRename{SimHandler{"C_FR", SimAccess::kLoggedIn, &serve_rename}};
const SimRegistration kCopy{SimHandler{"C_FC", SimAccess::kLoggedIn, &serve_copy}};
const SimRegistration kChangeDir{SimHandler{"C_DC", SimAccess::kLoggedIn, &serve_change_dir}};

}  // namespace
