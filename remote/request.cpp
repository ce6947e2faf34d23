// SPDX-License-Identifier: Apache-2.0
#include "remote/request.h"

#include <cstring>

// Holds the settings and the reply buffer that the remote operations share, with the helpers that
// prepare names and expected replies.
std::uint16_t cmd_options = 0;
CmdLinePacking cmd_line_packing = CmdLinePacking::kByOptionWord;

bool cmd_packs_lines() {
    switch (cmd_line_packing) {
        case CmdLinePacking::kOff:
            return false;
        case CmdLinePacking::kOn:
            return true;
        case CmdLinePacking::kByOptionWord:
            break;
    }
    return cmd_options != 0;
}
std::uint8_t cmd_reply_buffer[kCmdReplyBufferSize];

char* cmd_normalise_name(char* destination, const char* source) {
    std::strncpy(destination, source ? source : "", kCmdNameFieldSize);
    // strncpy writes no terminator when the source has 80 characters or more; this zero ends the
    // field and leaves 79.
    destination[kCmdNameLength] = '\0';
    if (!(cmd_options & kCmdKeepCase)) {
        for (char* c = destination; *c; ++c) {
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
    return destination;
}

void cmd_expect_reply(std::uint8_t* reply, const char* mnemonic) {
    std::memcpy(reply, mnemonic, kCmdMnemonicLength);
}

// The limit is tested before the character, so `text` needs no terminator within `max`.
std::size_t cmd_text_length(const char* text, std::size_t max) {
    std::size_t length = 0;
    while (length < max && text[length] != '\0') ++length;
    return length;
}

bool cmd_name_fits(const char* name) {
    // Counting up to 80 separates a name of 79 characters from any longer one.
    return cmd_text_length(name, kCmdNameLength + 1) <= kCmdNameLength;
}
