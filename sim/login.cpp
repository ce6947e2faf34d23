// SPDX-License-Identifier: Apache-2.0
// Login and logout: A_LG opens the access to the control's services, A_LO ends it.
//   A_LG name  T_OK for the control's login names; T_ER with the code of a matching
//              --refuse-login; 49 for any other name; 50 without the name's zero byte.
//   A_LO       T_OK; the login ends (and --once lets zemsim end once the PC closes the line).
#include "sim/registry.h"
#include "sim/request.h"

namespace {

const char* const kKnownLogins[] = {"FILE",   "FILESYS", "DNC",    "DATA",
                                    "SCREEN", "INSPECT", "MONITOR"};

void serve_login(SimRequest& request) {
    std::string name;
    std::size_t next = 0;
    if (!request.text_at(0, name, next)) {
        request.answer_error(kCtlBadParameter);
        return;
    }
    for (const RefusedLogin& refused : request.session().refused_logins()) {
        if (refused.name == name) {
            request.answer_error(refused.code);
            return;
        }
    }
    for (const char* known : kKnownLogins) {
        if (name == known) {
            request.session().log_in(name);
            request.answer_ok();
            return;
        }
    }
    request.answer_error(kCtlLoginNotPossible);
}

void serve_logout(SimRequest& request) {
    request.session().log_out();
    request.answer_ok();
}

const SimRegistration kLogin{SimHandler{"A_LG", SimAccess::kAnyone, &serve_login}};
const SimRegistration kLogout{SimHandler{"A_LO", SimAccess::kAnyone, &serve_logout}};

}  // namespace
