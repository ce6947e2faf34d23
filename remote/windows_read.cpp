// SPDX-License-Identifier: Apache-2.0
// The requests that fill the copy of the control's windows: definitions (R_WD / S_WD), state
// changes (R_SW / S_SW) and contents (R_SE / S_SE), each a series that the control ends with
// T_FD.
#include <bitset>
#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/request.h"
#include "remote/series.h"
#include "remote/windows.h"
#include "remote/windows_store.h"

namespace {

constexpr char kReadDefinition[] = "R_WD";
constexpr char kDefinition[] = "S_WD";
constexpr char kReadStates[] = "R_SW";
constexpr char kStates[] = "S_SW";
constexpr char kReadContents[] = "R_SE";
constexpr char kContents[] = "S_SE";

constexpr std::uint16_t kRequestLength = kCmdMnemonicLength + 1;  // mnemonic, one byte
// S_SW: mnemonic, first and second window number (0 = none).
constexpr std::uint16_t kStatesLength = kCmdMnemonicLength + 2;
// S_SE: mnemonic, window number, field index, then the data piece.
constexpr std::size_t kContentsWindow = kCmdMnemonicLength;
constexpr std::size_t kContentsField = kContentsWindow + 1;
constexpr std::uint16_t kContentsPiece = kContentsField + 1;

struct OneByteRequest {
    std::uint8_t bytes[kRequestLength];
    OneByteRequest(const char* mnemonic, std::uint8_t value) {
        std::memcpy(bytes, mnemonic, kCmdMnemonicLength);
        bytes[kCmdMnemonicLength] = value;
    }
};

// The windows that the control named in a state series but had no definition for (its S_WD
// series ended at once): named again, they are passed over, so that a control which keeps
// naming one does not make the PC ask for its definition and the states forever.
using Undefined = std::bitset<256>;

// Sets the flags an S_SW names. Returns 0 to go on, with `ask_again` set when the second
// window had to be fetched first, so that the series must be asked for anew; any other value
// is the result.
std::uint16_t take_states(std::uint8_t first, std::uint8_t second, bool& ask_again,
                          Undefined& undefined) {
    ask_again = false;
    if (first != 0) {
        CtrlWindow* window = win_find_node(first);
        if (window && (window->state & kWinMark)) window->state |= kWinMarkedAndNamed;
    }
    if (second == 0) return kLinkOk;
    if (CtrlWindow* window = win_find_node(second)) {
        if (!(window->state & kWinMark)) window->state |= kWinStateChanged;
        return kLinkOk;
    }
    if (undefined[second]) return kLinkOk;
    std::uint16_t result = link_send_break(kPcWindowNotDefined);
    if (result != kLinkOk) return result;
    result = cmd_read_window_definition(second);
    if (result != kLinkOk) return result;
    if (CtrlWindow* fetched = win_find_node(second)) {
        fetched->state |= kWinStateChanged;
    } else {
        undefined[second] = true;
    }
    ask_again = true;
    return kLinkOk;
}

// Stores one S_SE into its window. Returns 0 with `window` set, or the result of breaking
// the series off.
std::uint16_t take_contents(const std::uint8_t* reply, std::uint16_t length, CtrlWindow*& window) {
    if (length < kContentsPiece) return cmd_series_break(kLinkFormatError);
    window = win_find_node(reply[kContentsWindow]);
    if (!window) return cmd_series_break(kPcWindowNotDefined);
    const std::uint8_t* piece = reply + kContentsPiece;
    auto piece_length = static_cast<std::uint16_t>(length - kContentsPiece);
    std::uint16_t stored =
        window->kind == kWinKindText
            ? win_store_text(*window, piece, piece_length)
            : win_store_field_data(*window, piece, piece_length, reply[kContentsField]);
    if (stored == kWinMalformed) return cmd_series_break(kLinkFormatError);
    if (stored == kWinNoMemory) return cmd_series_break(kPcCannotStore);
    window->state |= kWinContentsReceived;
    return kLinkOk;
}

}  // namespace

std::uint16_t cmd_read_window_definition(std::uint8_t number) {
    OneByteRequest request(kReadDefinition, number);
    std::uint8_t reply[kCmdReplyCapacity];
    std::uint16_t length = 0;
    std::uint16_t result = cmd_series_exchange(request.bytes, kRequestLength, kDefinition, reply,
                                               kCmdReplyCapacity, length);
    for (;;) {
        // Ended, at once or after the definitions: done. A control that has no definition of
        // the window ends the series at once, and nothing is stored.
        if (cmd_series_ended(result, reply, length)) return kLinkOk;
        if (result != kLinkOk) return result;
        auto payload = static_cast<std::uint16_t>(length - kCmdMnemonicLength);
        if (win_add_definition(reply, payload, number) != kWinStored) {
            return cmd_series_break(kPcTelegramNotExpected);
        }
        result = cmd_series_next(kDefinition, reply, kCmdReplyCapacity, length);
    }
}

std::uint16_t cmd_read_window_states(std::uint8_t selector) {
    OneByteRequest request(kReadStates, selector);
    std::uint8_t reply[kStatesLength];
    std::uint16_t length = 0;
    std::uint16_t result =
        cmd_series_exchange(request.bytes, kRequestLength, kStates, reply, kStatesLength, length);
    Undefined undefined;
    for (;;) {
        if (cmd_series_ended(result, reply, length)) return kLinkOk;
        if (result != kLinkOk) return result;
        if (length < kStatesLength) return cmd_series_break(kLinkFormatError);
        bool ask_again = false;
        result = take_states(reply[kCmdMnemonicLength], reply[kCmdMnemonicLength + 1], ask_again,
                             undefined);
        if (result != kLinkOk) return result;
        if (ask_again) {
            result = cmd_series_exchange(request.bytes, kRequestLength, kStates, reply,
                                         kStatesLength, length);
        } else {
            result = cmd_series_next(kStates, reply, kStatesLength, length);
        }
    }
}

std::uint16_t cmd_read_window_contents(std::uint8_t selector) {
    OneByteRequest request(kReadContents, selector);
    std::uint8_t reply[kCmdReplyCapacity];
    std::uint16_t length = 0;
    std::uint16_t result = cmd_series_exchange(request.bytes, kRequestLength, kContents, reply,
                                               kCmdReplyCapacity, length);
    if (cmd_series_ended(result, reply, length)) return kLinkOk;
    if (result != kLinkOk) return result;
    for (;;) {
        CtrlWindow* window = nullptr;
        result = take_contents(reply, length, window);
        if (result != kLinkOk) return result;
        if (link_hook_elements() != 0) {
            link_send_break(kLinkKeyPressed);
            return kLinkOk;
        }
        result = cmd_series_next(kContents, reply, kCmdReplyCapacity, length);
        if (cmd_series_ended(result, reply, length)) return kLinkOk;
        if (result == kPcWindowStateChanged) {
            window->state &= static_cast<std::uint16_t>(~kWinContentsReceived);
            return result;
        }
        if (result != kLinkOk) return result;
    }
}
