// SPDX-License-Identifier: Apache-2.0
// The control's own telegrams ("M" and "X" families) and the state they leave for the
// application and the operations that read it.
#include <algorithm>
#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "link/telegrams.h"

std::uint8_t link_message_state = 0;
std::uint8_t link_status_bits[4] = {};
std::uint8_t link_status_changed = 0;
std::uint16_t link_labels_changed = 0;
std::uint32_t link_msg_value = 0;
std::uint16_t link_msg_value_ready = 0;
char link_msg_text[kLinkMsgTextSize] = {};
std::uint16_t link_msg_text_ready = 0;
std::uint8_t* link_td_target = nullptr;
std::uint16_t* link_td_length = nullptr;
std::uint16_t link_td_capacity = 0;

namespace {

constexpr std::uint16_t kPayload = 4;     // first byte after the mnemonic
constexpr std::uint16_t kClassByte = 4;   // X_PC: 1 value, else text
constexpr std::uint16_t kCodeByte = 5;    // X_ER: the control's error code
constexpr std::uint16_t kTextStart = 5;   // X_PC class 2: the text
constexpr std::uint16_t kValueStart = 6;  // X_PC class 1: the 32-bit value
constexpr std::uint8_t kValueClass = 1;

LinkReadyHook ready_hook = nullptr;

std::uint32_t big_endian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

bool is(const std::uint8_t* telegram, const char* mnemonic) {
    return std::memcmp(telegram, mnemonic, kLinkMnemonicLength) == 0;
}

// Status bits: only the bytes that came are ORed in.
void on_status(const std::uint8_t* telegram, std::uint16_t length) {
    for (std::uint16_t i = 0; i < 4 && kPayload + i < length; ++i) {
        link_status_bits[i] |= telegram[kPayload + i];
    }
    link_status_changed = 1;
}

void store_value(const std::uint8_t* bytes) {
    link_msg_value = big_endian32(bytes);
    link_msg_value_ready = 1;
}

// Captured data go only to a registered target, and never past its capacity.
void on_captured_data(const std::uint8_t* telegram, std::uint16_t length) {
    if (link_td_target == nullptr) return;
    std::uint16_t size = length > kPayload ? static_cast<std::uint16_t>(length - kPayload) : 0;
    size = std::min(size, link_td_capacity);
    std::memcpy(link_td_target, telegram + kPayload, size);
    if (link_td_length != nullptr) *link_td_length = size;
}

void on_message_text(const std::uint8_t* telegram, std::uint16_t length) {
    std::size_t size = length > kTextStart ? length - kTextStart : 0;
    size = std::min(size, kLinkMsgTextSize - 1);
    std::memset(link_msg_text, 0, kLinkMsgTextSize);
    std::memcpy(link_msg_text, telegram + kTextStart, size);
    link_msg_text_ready = 1;
}

void on_pc_message(const std::uint8_t* telegram, std::uint16_t length) {
    if (length <= kClassByte) return;
    if (telegram[kClassByte] != kValueClass) {
        on_message_text(telegram, length);
    } else if (length >= kValueStart + 4) {
        store_value(telegram + kValueStart);
    }
}

}  // namespace

std::uint16_t link_dispatch_unsolicited(const std::uint8_t* telegram, std::uint16_t length) {
    std::uint16_t id = 0;
    if (link_find_unsolicited(telegram, length, &id) != kLinkOk) return kLinkUnknownTelegram;

    // A telegram shorter than its layout sets what its bytes carry and nothing else.
    if (is(telegram, "M_SC")) {
        on_status(telegram, length);
    } else if (is(telegram, "M_LB")) {
        link_labels_changed = 1;
    } else if (is(telegram, "M_DR")) {
        if (ready_hook) ready_hook();
    } else if (is(telegram, "M_TD")) {
        on_captured_data(telegram, length);
    } else if (is(telegram, "M_RI")) {
        if (length >= kPayload + 4) store_value(telegram + kPayload);
    } else if (is(telegram, "X_PC")) {
        on_pc_message(telegram, length);
    } else if (is(telegram, "X_OK")) {
        link_message_state = 0;
    } else if (is(telegram, "X_ER")) {
        if (length > kCodeByte) link_message_state = telegram[kCodeByte];
    }
    // M_TC, M_CR and M_TT carry nothing the library keeps.
    return kLinkOk;
}

LinkReadyHook link_set_ready_hook(LinkReadyHook hook) {
    LinkReadyHook previous = ready_hook;
    ready_hook = hook;
    return previous;
}

void link_reset_state() {
    link_message_state = 0;
    std::memset(link_status_bits, 0, sizeof link_status_bits);
    link_status_changed = 0;
    link_labels_changed = 0;
    link_msg_value = 0;
    link_msg_value_ready = 0;
    std::memset(link_msg_text, 0, sizeof link_msg_text);
    link_msg_text_ready = 0;
    link_td_target = nullptr;
    link_td_length = nullptr;
    link_td_capacity = 0;
    std::memset(link_error_text, 0, sizeof link_error_text);
    link_reset_stats();
    link_reply_limit_s = 0;
    link_set_progress_observer(nullptr);
    link_set_block_check(nullptr, nullptr);
}
