// SPDX-License-Identifier: Apache-2.0
#include "remote/td_capture.h"

#include "link/errors.h"
#include "link/link.h"
#include "remote/status.h"

namespace {

// Points the link layer's M_TD target at the caller's buffer and switches the notices with a
// status request. The buffer and length must outlive the capture, as the link layer keeps their
// addresses until they are unregistered.
constexpr std::uint16_t kNoticesOff = 0;

void register_target(std::uint8_t* buffer, std::uint16_t* length) {
    link_td_target = buffer;
    link_td_length = length;
    link_td_capacity = kCmdTdBufferSize;
}

void unregister_target() {
    link_td_target = nullptr;
    link_td_length = nullptr;
    link_td_capacity = 0;
}

}  // namespace

std::uint16_t cmd_td_capture(bool on, std::uint8_t* buffer, std::uint16_t* length) {
    const std::uint8_t no_status_bytes[kCmdStatusByteCount] = {};
    if (!on) {
        // Notices that arrive while the control is being told to stop still land.
        std::uint16_t result = cmd_set_status(kNoticesOff, no_status_bytes);
        // Done whatever the request returned, so the caller may release its buffer even after a
        // failed stop.
        unregister_target();
        return result;
    }
    if (!buffer || !length) return kCtlBadParameter;
    // Registered before the request so that a notice following at once has somewhere to land.
    register_target(buffer, length);
    *length = 0;
    std::uint16_t result = cmd_set_status(kCmdStatusDataNotices, no_status_bytes);
    if (result != kLinkOk) unregister_target();
    return result;
}
