// SPDX-License-Identifier: Apache-2.0
// Messages of the PC (X_PC): the control never answers one at once. It acknowledges each,
// --message-delay after it came and once the PC is idle, with X_OK, or with X_ER class 1 and
// the code --message-error when that is not 0. A message it cannot read gets X_ER 50, one
// before a login X_ER 23.
//   X_PC 1, fill byte, 32-bit value   (10 bytes)
//   X_PC 2, text of at most 127 characters, zero byte
#include "link/errors.h"
#include "sim/registry.h"
#include "sim/request.h"

namespace {

constexpr std::uint8_t kValueClass = 1;
constexpr std::uint8_t kTextClass = 2;
constexpr std::size_t kValuePayload = 6;  // class, fill byte, value
constexpr std::size_t kMaxText = 127;

bool readable(const SimRequest& request) {
    if (request.payload_size() == 0) return false;
    const std::uint8_t message_class = request.payload()[0];
    if (message_class == kValueClass) return request.payload_size() == kValuePayload;
    if (message_class != kTextClass) return false;
    std::string text;
    std::size_t next = 0;
    return request.text_at(1, text, next) && text.size() <= kMaxText &&
           next == request.payload_size();
}

SimBytes acknowledgement(std::uint8_t code) {
    if (code == 0) return SimBytes{'X', '_', 'O', 'K'};
    return SimBytes{'X', '_', 'E', 'R', kCtlErrorClass, code};
}

void serve_message(SimRequest& request) {
    SimSession& session = request.session();
    std::uint8_t code = static_cast<std::uint8_t>(session.setting_number("--message-error"));
    if (!session.logged_in()) {
        code = static_cast<std::uint8_t>(kCtlNoPrivilege);
    } else if (!readable(request)) {
        code = kCtlBadParameter;
    }
    session.send_when_idle(acknowledgement(code),
                           static_cast<int>(session.setting_number("--message-delay")));
}

// Served in every state: before a login the message's X_ER tells the PC so, later.
const SimRegistration kMessage{SimHandler{"X_PC", SimAccess::kAnyone, &serve_message}};
const SimRegistration kDelay{SimTopicOption{"--message-delay", "MS",
                                            "how long after an X_PC the control acknowledges it", 0,
                                            60000, "200"}};
const SimRegistration kError{SimTopicOption{
    "--message-error", "CODE", "X_ER code that acknowledges each X_PC (0: X_OK)", 0, 255, "0"}};

}  // namespace
