/*
 * Answers the PC's request telegrams for the simulated control. handle() clears the reply, leaves
 * it empty for acknowledgements, and otherwise matches the leading mnemonic against a table that
 * names the handler and whether it needs a login. A handler parses zero-terminated texts out of
 * the payload and ends by writing one T_OK or T_ER. The login handlers set login_, which decides
 * whether later requests reach the handlers that work on files_. log_view() stands apart and only
 * prepares a telegram for logging.
 */
#include "sim/control.h"

#include <algorithm>
#include <cstring>

#include "link/errors.h"
#include "link/telegrams.h"

namespace {

constexpr std::uint8_t kErrorClassCode = 1;
constexpr std::uint8_t kMaskByte = '*';

const char* const kKnownLogins[] = {"FILE",   "FILESYS", "DNC",    "DATA",
                                    "SCREEN", "INSPECT", "MONITOR"};

// Replaces whatever `out` held, so an answer starts afresh. The mnemonic needs at least
// kLinkMnemonicLength characters, because its end is not checked.
void put_mnemonic(std::vector<std::uint8_t>& out, const char* mnemonic) {
    out.assign(mnemonic, mnemonic + kLinkMnemonicLength);
}

bool has_mnemonic(const std::uint8_t* telegram, std::size_t length, const char* mnemonic) {
    return length >= kLinkMnemonicLength &&
           std::memcmp(telegram, mnemonic, kLinkMnemonicLength) == 0;
}

// A zero-terminated text of the payload from `start`: false when it has no zero byte.
bool take_text(const std::vector<std::uint8_t>& payload, std::size_t start, std::string& text,
               std::size_t& next) {
    if (start > payload.size()) return false;
    auto end = std::find(payload.begin() + static_cast<std::ptrdiff_t>(start), payload.end(), 0);
    if (end == payload.end()) return false;
    text.assign(payload.begin() + static_cast<std::ptrdiff_t>(start), end);
    // `next` skips the zero byte and may equal payload.size(), which means that nothing follows.
    // The payload "AB", 0, "C", 0 read from 0 gives "AB" and next 3.
    next = static_cast<std::size_t>(end - payload.begin()) + 1;
    return true;
}

// Telegrams that acknowledge something and expect no answer.
bool is_acknowledgement(const std::uint8_t* telegram, std::size_t length) {
    // The first byte alone decides for the T_ family, so even a one-byte "T" stays unanswered.
    return (length >= 1 && telegram[0] == 'T') || has_mnemonic(telegram, length, "X_OK") ||
           has_mnemonic(telegram, length, "X_ER");
}

// C_FA payload: selector, value, name and its zero byte, access code and its zero byte.
constexpr std::size_t kAttributeNameOffset = 2;

}  // namespace

void control_reply_ok(std::vector<std::uint8_t>& reply) {
    put_mnemonic(reply, "T_OK");
}

void control_reply_error(std::vector<std::uint8_t>& reply, std::uint8_t code) {
    put_mnemonic(reply, "T_ER");
    reply.push_back(kErrorClassCode);
    reply.push_back(code);
}

// handle() takes the first row whose mnemonic matches. A_LG must stay open without a login, since
// otherwise no session could begin.
const ControlSession::Handler ControlSession::kHandlers[] = {
    {"A_LG", false, &ControlSession::login},
    {"A_LO", false, &ControlSession::logout},
    {"C_FA", true, &ControlSession::change_attribute},
    {"C_FD", true, &ControlSession::delete_file},
};

ControlSession::ControlSession(ControlConfig config)
    : config_(std::move(config)), files_(config_.root) {}

void ControlSession::handle(const std::uint8_t* telegram, std::size_t length,
                            std::vector<std::uint8_t>& reply) {
    reply.clear();
    if (is_acknowledgement(telegram, length)) return;
    for (const Handler& h : kHandlers) {
        if (!has_mnemonic(telegram, length, h.mnemonic)) continue;
        if (h.needs_login && !logged_in()) {
            control_reply_error(reply, static_cast<std::uint8_t>(kCtlNoPrivilege));
            return;
        }
        // The mnemonic match has proved that the telegram is long enough; a bare mnemonic gives an
        // empty payload.
        Payload payload(telegram + kLinkMnemonicLength, telegram + length);
        (this->*h.serve)(payload, reply);
        return;
    }
    control_reply_error(reply, static_cast<std::uint8_t>(kCtlNoPrivilege));
}

// Refusals are looked up before the known names, so a configured refusal wins for a known name and
// gives its own code for an unknown one. Names must match exactly, case included. A failed attempt
// leaves an earlier login in force.
void ControlSession::login(const Payload& payload, std::vector<std::uint8_t>& reply) {
    std::string name;
    std::size_t next = 0;
    if (!take_text(payload, 0, name, next)) {
        control_reply_error(reply, kCtlParameterError);
        return;
    }
    for (const RefusedLogin& refused : config_.refused_logins) {
        if (refused.name == name) {
            control_reply_error(reply, refused.code);
            return;
        }
    }
    for (const char* known : kKnownLogins) {
        if (name == known) {
            login_ = name;
            logged_out_ = false;
            control_reply_ok(reply);
            return;
        }
    }
    control_reply_error(reply, kCtlLoginNotPossible);
}

void ControlSession::logout(const Payload&, std::vector<std::uint8_t>& reply) {
    login_.clear();
    logged_out_ = true;
    control_reply_ok(reply);
}

bool ControlSession::access_code_matches(const std::string& code) const {
    if (!config_.has_access_code) return false;
    const std::string& expected = config_.access_code;
    if (code.size() != expected.size()) return false;
    // Every byte is compared, so that the time taken does not tell how much of it was right.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        difference |= static_cast<unsigned char>(code[i] ^ expected[i]);
    }
    return difference == 0;
}

// Checks run from payload shape to file lookup to permission, and the first failure picks the
// code: an unknown file is reported before a wrong access code. For the payload 3, 1, "A", 0, "x",
// 0 the name starts at 2, `next` becomes 4 and the code is "x".
void ControlSession::change_attribute(const Payload& payload, std::vector<std::uint8_t>& reply) {
    std::string name;
    std::string code;
    std::size_t next = 0;
    // Also guards the reads of payload[0] and payload[1] further down.
    if (payload.size() < kAttributeNameOffset) {
        control_reply_error(reply, kCtlParameterError);
        return;
    }
    if (!take_text(payload, kAttributeNameOffset, name, next)) {
        control_reply_error(reply, static_cast<std::uint8_t>(kCtlBadFileName));
        return;
    }
    // A request without an access code at all is one with a wrong code.
    if (next < payload.size() && !take_text(payload, next, code, next)) {
        control_reply_error(reply, kCtlParameterError);
        return;
    }
    std::string host_path;
    std::uint16_t found = files_.find_file(name, host_path);
    if (found != kLinkOk) {
        control_reply_error(reply, static_cast<std::uint8_t>(found));
        return;
    }
    const std::uint8_t selector = payload[0];
    const std::uint8_t value = payload[1];
    if (selector != kAttributeWriteProtection || !access_code_matches(code)) {
        control_reply_error(reply, static_cast<std::uint8_t>(kCtlAttributeNotAllowed));
        return;
    }
    std::uint16_t result = files_.set_protected(host_path, value != 0);
    if (result != kLinkOk) {
        control_reply_error(reply, static_cast<std::uint8_t>(result));
        return;
    }
    control_reply_ok(reply);
}

void ControlSession::delete_file(const Payload& payload, std::vector<std::uint8_t>& reply) {
    std::string name;
    std::size_t next = 0;
    if (!take_text(payload, 0, name, next)) {
        control_reply_error(reply, static_cast<std::uint8_t>(kCtlBadFileName));
        return;
    }
    std::string host_path;
    std::uint16_t result = files_.find_file(name, host_path);
    // Removal runs only after a successful lookup, so `result` carries the code of whichever step
    // failed.
    if (result == kLinkOk) result = files_.remove(host_path);
    if (result != kLinkOk) {
        control_reply_error(reply, static_cast<std::uint8_t>(result));
        return;
    }
    control_reply_ok(reply);
}

std::vector<std::uint8_t> ControlSession::log_view(const std::uint8_t* telegram,
                                                   std::size_t length) {
    std::vector<std::uint8_t> view(telegram, telegram + length);
    if (!has_mnemonic(telegram, length, "C_FA")) return view;
    // Everything after the name's zero byte belongs to the access code: every byte of it but
    // the zero bytes is masked, whatever the PC sent there.
    std::size_t start = std::min(kLinkMnemonicLength + kAttributeNameOffset, length);
    auto name_end = std::find(view.begin() + static_cast<std::ptrdiff_t>(start), view.end(), 0);
    if (name_end == view.end()) return view;
    for (auto it = name_end + 1; it != view.end(); ++it) {
        // Zero bytes stay, so the log keeps the length and the field ends: "xy", 0 becomes "**",
        // 0.
        if (*it != 0) *it = kMaskByte;
    }
    return view;
}
