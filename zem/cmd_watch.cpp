// SPDX-License-Identifier: Apache-2.0
// The control's own telegrams as they come, one line each on standard output, until Ctrl-C,
// SIGTERM or ESC (q) at the terminal. Messages of the control are acknowledged; its requests
// are refused, as this command serves none.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include "display/display.h"
#include "link/errors.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "tool/control_text.h"
#include "zem/commands.h"
#include "zem/from_control.h"
#include "zem/run.h"
#include "zem/telegrams_seen.h"

namespace {

constexpr std::size_t kStatusBytes = sizeof link_status_bits;

// Where M_TD data go while watching.
std::uint8_t td_data[kLinkBufferSize];
std::uint16_t td_length = 0;

std::string hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, " %02x", bytes[i]);
        text += pair;
    }
    return text;
}

// A text of the control for the terminal (tool/control_text.h).
std::string shown(const char* text) {
    return tool_control_text(std::string(text, strnlen(text, kLinkMsgTextSize)));
}

// The state the control's telegrams leave, read and reset before the next ones come.
void clear_state() {
    std::memset(link_status_bits, 0, sizeof link_status_bits);
    link_status_changed = 0;
    link_labels_changed = 0;
    link_msg_value_ready = 0;
    link_msg_text_ready = 0;
    td_length = 0;
}

// One line for a telegram the control sent on its own.
void print_notice(const std::string& mnemonic) {
    std::string line = mnemonic;
    if (mnemonic == "M_SC") {
        line += hex(link_status_bits, kStatusBytes);
    } else if (mnemonic == "M_RI") {
        line += " " + std::to_string(link_msg_value);
    } else if (mnemonic == "M_TD") {
        line += hex(td_data, td_length);
    } else if (mnemonic == "X_PC") {
        if (link_msg_text_ready) {
            line += " \"" + shown(link_msg_text) + "\"";
        } else {
            line += " " + std::to_string(static_cast<std::int32_t>(link_msg_value));
        }
    } else if (mnemonic == "X_ER") {
        line += " " + std::to_string(link_query_message_state());
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// True when the user's key ends the watch (ESC or q); other keys are dropped.
bool key_ends_watch() {
    int key = link_read_key();
    return key == kPlatKeyEscape || key == 'q' || key == 'Q';
}

void print_refused(const std::uint8_t* telegram, std::uint16_t length) {
    std::string mnemonic(reinterpret_cast<const char*>(telegram), length < 4 ? length : 4);
    for (char& c : mnemonic) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    std::printf("%s refused\n", mnemonic.c_str());
    std::fflush(stdout);
}

class WatchCommand final : public ZemCommand {
   public:
    void add_options(CLI::App&) override {}
    std::uint16_t run(ZemRun& run) override;
};

std::uint16_t WatchCommand::run(ZemRun& run) {
    link_td_target = td_data;
    link_td_length = &td_length;
    link_td_capacity = sizeof td_data;
    zem_keep_received(true);
    std::uint16_t result = kLinkOk;
    std::uint8_t telegram[kLinkBufferSize];
    for (;;) {
        clear_state();
        zem_take_received();
        ZemFromControl what = ZemFromControl::kMessages;
        std::uint16_t length = 0;
        result = zem_take_from_control(what, telegram, length);
        for (const std::string& mnemonic : zem_take_received()) {
            bool own = !mnemonic.empty() && (mnemonic[0] == 'M' || mnemonic[0] == 'X');
            if (own) print_notice(mnemonic);
        }
        if (result == kLinkOk && what != ZemFromControl::kMessages &&
            zem_is_request(telegram, length)) {
            print_refused(telegram, length);
            result = zem_refuse_request();
        }
        if (result == kLinkKeyPressed) {
            if (run.stop_requested()) {
                link_read_key();  // the stop's key: the logout must not end on it
                result = kLinkOk;
                break;
            }
            if (key_ends_watch()) {
                result = kLinkOk;
                break;
            }
            continue;
        }
        if (result != kLinkOk) break;
    }
    zem_keep_received(false);
    link_td_target = nullptr;
    link_td_length = nullptr;
    link_td_capacity = 0;
    return result;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_watch() {
    return std::make_unique<WatchCommand>();
}
