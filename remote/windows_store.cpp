// SPDX-License-Identifier: Apache-2.0
// The copy of the control's windows: the two lists, the definitions, the reassembly of the
// contents that arrive in pieces, and the conversion of vertical coordinates.
#include "remote/windows_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "link/errors.h"
#include "remote/byte_order.h"
#include "remote/request.h"

std::uint16_t win_scaling = 1;
std::uint8_t win_current_list = 0;

namespace {

// The control's screen has 490 lines, the PC's 480: every 48 lines one is dropped.
constexpr int kControlTopLine = 489;
constexpr int kPcBottomLine = 479;
constexpr int kLinesPerDropped = 48;

// An S_WD payload (after the mnemonic).
constexpr std::size_t kKind = 0;
constexpr std::size_t kByteA = 1;
constexpr std::size_t kX = 2;
constexpr std::size_t kY = 4;
constexpr std::size_t kWidth = 6;
constexpr std::size_t kHeight = 8;
constexpr std::size_t kByteB = 10;
constexpr std::size_t kHeaderLength = 11;  // all of a text window's definition
constexpr std::size_t kByteD = 11;
constexpr std::size_t kByteC = 12;
constexpr std::size_t kFieldCount = 13;
constexpr std::size_t kPositions = 14;
constexpr std::size_t kPositionLength = 4;
// A definition of this kind carries further field positions whose window is not known; it is
// accepted and its positions are passed over.
constexpr std::uint8_t kKindMorePositions = 254;

// Markers of the first piece of a field's data and of a text.
constexpr std::uint8_t kFirstFieldPiece = 1;
constexpr std::uint8_t kFirstTextPiece = 5;
constexpr std::size_t kMarkerLength = 1;
constexpr std::size_t kFieldPieceHeader = 2;  // marker, unit count
constexpr std::size_t kTextPieceHeader = kMarkerLength;

struct List {
    std::unique_ptr<CtrlWindow> head;
    CtrlWindow* tail = nullptr;
};
List lists[2];

// The data being put together from pieces: which window and field (or text window) they
// belong to and how many bytes have come so far.
struct Reassembly {
    const CtrlWindow* field_window = nullptr;
    std::uint8_t field_index = 0;
    std::size_t field_bytes = 0;
    const CtrlWindow* text_window = nullptr;
    std::size_t text_bytes = 0;
};
Reassembly reassembly;

List& current_list() {
    return lists[win_current_list != 0 ? 1 : 0];
}

// Makes room for `needed` bytes in `data`, keeping its first `keep` bytes. False when no
// memory could be had (the data stay as they were).
bool reserve(std::unique_ptr<std::uint8_t[]>& data, std::size_t& capacity, std::size_t keep,
             std::size_t needed, std::size_t most) {
    if (needed <= capacity) return true;
    std::size_t size = std::min(std::max(needed, 2 * capacity), most);
    std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[size]);
    if (!bigger) return false;
    if (keep > 0) std::memcpy(bigger.get(), data.get(), keep);
    data = std::move(bigger);
    capacity = size;
    return true;
}

std::int16_t signed_be16(const std::uint8_t* bytes) {
    return static_cast<std::int16_t>(cmd_get_be16(bytes));
}

void store_header(CtrlWindow& window, const std::uint8_t* payload) {
    window.byte_a = payload[kByteA];
    window.x = signed_be16(payload + kX);
    window.y = win_map_y(signed_be16(payload + kY));
    window.width = signed_be16(payload + kWidth);
    window.height = win_scale(signed_be16(payload + kHeight));
    window.byte_b = payload[kByteB];
}

std::uint16_t store_fields(CtrlWindow& window, const std::uint8_t* payload, std::uint16_t length) {
    if (length < kPositions) return kWinMalformed;
    window.byte_d = payload[kByteD];
    window.byte_c = payload[kByteC];
    std::uint8_t count = payload[kFieldCount];
    if (count > 0) {
        window.fields.reset(new (std::nothrow) CtrlWindowField[count]);
        if (!window.fields) return kWinNoMemory;
    }
    window.field_count = count;

    std::size_t positions = (length - kPositions) / kPositionLength;
    for (std::size_t i = 0; i < positions && i < count; ++i) {
        const std::uint8_t* position = payload + kPositions + kPositionLength * i;
        window.fields[i].x = signed_be16(position);
        window.fields[i].y = win_scale(signed_be16(position + 2));
    }
    return (length - kPositions) % kPositionLength == 0 ? kWinStored : kWinMalformed;
}

}  // namespace

std::uint16_t win_set_scaling(std::uint16_t mode) {
    win_scaling = mode;
    return mode;
}

std::int16_t win_map_y(std::int16_t y) {
    if (win_scaling == 0) return static_cast<std::int16_t>(kPcBottomLine - y);
    auto t = static_cast<std::int16_t>(kControlTopLine - y);
    return static_cast<std::int16_t>(t - t / kLinesPerDropped);
}

std::int16_t win_scale(std::int16_t value) {
    if (win_scaling == 0) return value;
    return static_cast<std::int16_t>(value - value / kLinesPerDropped);
}

const CtrlWindow* win_first() {
    return current_list().head.get();
}

CtrlWindow* win_find_node(std::uint8_t number) {
    for (CtrlWindow* window = current_list().head.get(); window; window = window->next.get()) {
        if (window->number == number) return window;
    }
    return nullptr;
}

const CtrlWindow* win_find(std::uint8_t number) {
    return win_find_node(number);
}

std::uint16_t win_change_state(std::uint8_t number, std::uint16_t set, std::uint16_t clear) {
    CtrlWindow* window = win_find_node(number);
    if (!window) return kPcWindowNotDefined;
    window->state = static_cast<std::uint16_t>((window->state & ~clear) | set);
    return 0;
}

void win_free_lists() {
    for (List& list : lists) {
        // One node at a time, so that a long list does not unwind through its links.
        std::unique_ptr<CtrlWindow> node = std::move(list.head);
        while (node) node = std::move(node->next);
        list.tail = nullptr;
    }
    reassembly = Reassembly{};
    win_current_list = 0;
}

std::uint16_t win_add_definition(const std::uint8_t* telegram, std::uint16_t payload_length,
                                 std::uint8_t number) {
    std::unique_ptr<CtrlWindow> made(new (std::nothrow) CtrlWindow);
    if (!made) return kWinNoMemory;
    made->number = number;
    CtrlWindow& window = *made;
    List& list = current_list();
    (list.tail ? list.tail->next : list.head) = std::move(made);
    list.tail = &window;

    const std::uint8_t* payload = telegram + kCmdMnemonicLength;
    if (payload_length <= kKind) return kWinMalformed;
    std::uint8_t kind = payload[kKind];
    if (kind == kKindMorePositions) return kWinStored;
    if (kind != kWinKindText && kind != kWinKindFields) return kWinMalformed;

    window.kind = kind;
    if (payload_length < kHeaderLength) return kWinMalformed;
    store_header(window, payload);
    if (kind == kWinKindText) return payload_length == kHeaderLength ? kWinStored : kWinMalformed;
    return store_fields(window, payload, payload_length);
}

std::uint16_t win_store_field_data(CtrlWindow& window, const std::uint8_t* piece,
                                   std::uint16_t length, std::uint8_t field_index) {
    if (length < kMarkerLength) return kWinMalformed;
    if (piece[0] == kFirstFieldPiece) {
        reassembly.field_window = &window;
        reassembly.field_index = field_index;
        reassembly.field_bytes = 0;
    } else if (reassembly.field_window != &window || reassembly.field_index != field_index) {
        return kWinMalformed;
    }
    if (field_index >= window.field_count) return kWinStored;  // no such field: passed over

    if (length < kFieldPieceHeader) return kWinMalformed;
    std::size_t bytes = 2 * std::size_t{piece[1]};
    if (length - kFieldPieceHeader != bytes) return kWinMalformed;
    CtrlWindowField& field = window.fields[field_index];
    std::size_t total = reassembly.field_bytes + bytes;
    if (total > kWinFieldDataMax) return kWinNoMemory;
    if (!reserve(field.data, field.data_capacity, reassembly.field_bytes, total,
                 kWinFieldDataMax)) {
        return kWinNoMemory;
    }
    if (bytes > 0) {
        std::memcpy(field.data.get() + reassembly.field_bytes, piece + kFieldPieceHeader, bytes);
    }
    reassembly.field_bytes = total;
    field.data_length = static_cast<std::uint8_t>(total / 2);
    field.word_e = 0;
    field.updated = 1;
    return kWinStored;
}

std::uint16_t win_store_text(CtrlWindow& window, const std::uint8_t* piece, std::uint16_t length) {
    if (length < kTextPieceHeader) return kWinMalformed;
    if (piece[0] == kFirstTextPiece || reassembly.text_window == nullptr) {
        // A further piece before any first one is stored from count 0, as a first piece is.
        reassembly.text_window = &window;
        reassembly.text_bytes = 0;
    } else if (reassembly.text_window != &window) {
        return kWinMalformed;  // the text under way is another window's
    }
    std::size_t bytes = length - kTextPieceHeader;
    std::size_t total = reassembly.text_bytes + bytes;
    if (total > kWinTextMax) return kWinNoMemory;
    if (!reserve(window.text, window.text_capacity, reassembly.text_bytes, total, kWinTextMax)) {
        return kWinNoMemory;
    }
    if (bytes > 0) {
        std::memcpy(window.text.get() + reassembly.text_bytes, piece + kTextPieceHeader, bytes);
    }
    reassembly.text_bytes = total;
    window.text_length = static_cast<std::uint16_t>(total);
    return kWinStored;
}
