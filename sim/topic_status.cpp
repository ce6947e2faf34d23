// SPDX-License-Identifier: Apache-2.0
// The control's status: its status word and ten status bytes, the screen state byte, the C_RM
// block, and the data notices (M_TD) that the status word switches on.
//   R_ST        S_ST with the status word and the ten status bytes (--status-word at start)
//   C_ST w b..  stores the word and the bytes, T_OK; 50 for a payload other than 12 bytes.
//               While the word has bit 64 set the control's data notices are on: each C_ST
//               that leaves them on is followed by one M_TD of --td-length bytes, sent once the
//               PC is idle. A C_ST that switches them off is followed by --td-late more, as
//               notices that were already under way.
//   R_SS        S_SS with the --screen-state byte
//   C_RM bytes  T_OK for up to 252 bytes; 50 for more
// All need a login. The n-th notice of the run carries the bytes n, n + 1, ... (mod 256), so
// that each differs from the one before.
#include <algorithm>
#include <array>
#include <optional>

#include "link/link.h"
#include "link/telegrams.h"
#include "sim/registry.h"
#include "sim/request.h"
#include "sim/wire_numbers.h"

namespace {

constexpr std::size_t kStatusByteCount = 10;
constexpr std::size_t kStatusPayload = 2 + kStatusByteCount;
constexpr std::uint16_t kDataNoticesOn = 64;
constexpr std::size_t kMaxRmBytes = 252;

struct ControlStatus {
    std::uint16_t word = 0;
    std::array<std::uint8_t, kStatusByteCount> bytes{};
    unsigned notices_sent = 0;
};

// The one control this program plays; its word comes from --status-word on first use.
ControlStatus& status(SimSession& session) {
    static std::optional<ControlStatus> state;
    if (!state) {
        state.emplace();
        state->word = static_cast<std::uint16_t>(session.setting_number("--status-word"));
    }
    return *state;
}

void queue_notice(SimSession& session, ControlStatus& state) {
    const auto length = static_cast<std::size_t>(session.setting_number("--td-length"));
    SimBytes notice{'M', '_', 'T', 'D'};
    const unsigned number = ++state.notices_sent;
    for (std::size_t i = 0; i < length; ++i) {
        notice.push_back(static_cast<std::uint8_t>(number + i));
    }
    session.send_when_idle(std::move(notice));
}

void serve_read_status(SimRequest& request) {
    if (request.payload_size() != 0) return request.answer_error(kCtlBadParameter);
    const ControlStatus& state = status(request.session());
    SimBytes reply{'S', '_', 'S', 'T'};
    sim_put_be16(reply, state.word);
    reply.insert(reply.end(), state.bytes.begin(), state.bytes.end());
    request.answer(std::move(reply));
}

void serve_set_status(SimRequest& request) {
    if (request.payload_size() != kStatusPayload) return request.answer_error(kCtlBadParameter);
    SimSession& session = request.session();
    ControlStatus& state = status(session);
    const bool were_on = (state.word & kDataNoticesOn) != 0;
    state.word = sim_get_be16(request.payload());
    std::copy(request.payload() + 2, request.payload() + kStatusPayload, state.bytes.begin());
    request.answer_ok();
    if (state.word & kDataNoticesOn) {
        queue_notice(session, state);
    } else if (were_on) {
        for (long late = session.setting_number("--td-late"); late > 0; --late) {
            queue_notice(session, state);
        }
    }
}

void serve_screen_state(SimRequest& request) {
    if (request.payload_size() != 0) return request.answer_error(kCtlBadParameter);
    request.answer(
        SimBytes{'S', '_', 'S', 'S',
                 static_cast<std::uint8_t>(request.session().setting_number("--screen-state"))});
}

void serve_rm(SimRequest& request) {
    if (request.payload_size() > kMaxRmBytes) return request.answer_error(kCtlBadParameter);
    request.answer_ok();
}

const SimRegistration kReadStatus{SimHandler{"R_ST", SimAccess::kLoggedIn, &serve_read_status}};
const SimRegistration kSetStatus{SimHandler{"C_ST", SimAccess::kLoggedIn, &serve_set_status}};
const SimRegistration kScreenState{SimHandler{"R_SS", SimAccess::kLoggedIn, &serve_screen_state}};
const SimRegistration kRm{SimHandler{"C_RM", SimAccess::kLoggedIn, &serve_rm}};

const SimRegistration kWordOption{SimTopicOption{
    "--status-word", "N", "the control's status word at start (R_ST, C_ST)", 0, 65535, "0"}};
const SimRegistration kScreenStateOption{
    SimTopicOption{"--screen-state", "N", "the byte R_SS answers with", 0, 255, "0"}};
const SimRegistration kNoticeLength{
    SimTopicOption{"--td-length", "N", "data bytes of each M_TD notice", 0,
                   static_cast<long>(kLinkBufferSize - kLinkMnemonicLength), "8"}};
const SimRegistration kLateNotices{SimTopicOption{
    "--td-late", "N", "M_TD notices still sent after C_ST has switched them off", 0, 16, "0"}};

}  // namespace
