// SPDX-License-Identifier: Apache-2.0
// A copy of the windows that the control shows on its screen, for an application that draws
// them on the PC. R_WD fetches a window's definition (position, size and, for a window of
// fields, the fields' positions), R_SW asks which windows changed their state, R_SE fetches
// their contents piece by piece. The control's M_SC notice (link_status_bits,
// link_status_changed) tells the application when to ask again.
//
// The control's screen is 640 x 490 with its vertical axis pointing up; the copy is kept for
// 640 x 480 with the axis pointing down, so vertical positions and heights are converted as a
// definition is stored. Horizontal values are kept as received.
//
// The windows are kept in two lists (win_current_list selects the one every operation uses),
// in the order their definitions came. A window defined twice is in its list twice; lookups
// by number find the older node. Everything runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Kinds of a definition.
constexpr std::uint8_t kWinKindOther = 0;   // a definition of a kind the copy does not hold
constexpr std::uint8_t kWinKindFields = 1;  // a window of fields
constexpr std::uint8_t kWinKindText = 5;    // a text window

// State flags of a window.
constexpr std::uint16_t kWinContentsReceived = 0x0001;  // data came (108 clears it)
constexpr std::uint16_t kWinStateChanged = 0x0002;      // named second in an S_SW
constexpr std::uint16_t kWinMarkedAndNamed = 0x0004;    // named first while marked
constexpr std::uint16_t kWinMark = 0x8000;              // the application's own; only tested

// A field holds at most 255 16-bit units of data; a text window at most 65535 bytes.
constexpr std::size_t kWinFieldDataMax = 255 * 2;
constexpr std::size_t kWinTextMax = 0xFFFF;

// Results of the store.
constexpr std::uint16_t kWinStored = 0;
constexpr std::uint16_t kWinMalformed = 1;
constexpr std::uint16_t kWinNoMemory = 2;

struct CtrlWindowField {
    std::int16_t x = 0;                    // as received
    std::int16_t y = 0;                    // scaled with win_scale (not mapped)
    std::uint16_t updated = 0;             // 1 when data came
    std::uint16_t word_e = 0;              // 0 when data came; for the application
    std::uint8_t byte_f = 0;               // for the application
    std::uint8_t data_length = 0;          // the data held, in 16-bit units
    std::unique_ptr<std::uint8_t[]> data;  // 2 * data_length bytes as received
    std::size_t data_capacity = 0;         // bytes allocated (the store's own)
};

struct CtrlWindow {
    std::uint8_t number = 0;  // the number it was requested with
    std::unique_ptr<CtrlWindow> next;
    std::uint16_t state = 0;  // kWin... flags
    std::uint8_t kind = kWinKindOther;
    std::uint8_t byte_a = 0;  // definition byte 5
    std::uint8_t byte_b = 0;  // definition byte 14
    std::int16_t x = 0;       // as received
    std::int16_t y = 0;       // mapped with win_map_y
    std::int16_t width = 0;   // as received
    std::int16_t height = 0;  // scaled with win_scale
    // Windows of fields:
    std::uint8_t byte_c = 0;  // definition byte 16
    std::uint8_t byte_d = 0;  // definition byte 15
    std::uint8_t field_count = 0;
    std::unique_ptr<CtrlWindowField[]> fields;  // field_count entries
    // Text windows:
    std::uint16_t text_length = 0;
    std::unique_ptr<std::uint8_t[]> text;  // text_length bytes
    std::size_t text_capacity = 0;         // bytes allocated (the store's own)
};

// ---- coordinates ----
// 1 at program start: the control's 490 lines are fitted into 480; 0 keeps them.
extern std::uint16_t win_scaling;
// Sets win_scaling; returns `mode`. Errors: none.
std::uint16_t win_set_scaling(std::uint16_t mode);
// A vertical position of the control on the PC's screen (signed 16-bit arithmetic). Errors:
// none.
std::int16_t win_map_y(std::int16_t y);
// A vertical length of the control on the PC's screen. Errors: none.
std::int16_t win_scale(std::int16_t value);

// ---- the copy, for the application ----
// 0 selects the first list, anything else the second; win_free_lists sets it back to 0.
extern std::uint8_t win_current_list;
// The first window of the current list (null when it is empty); go on through `next`.
const CtrlWindow* win_first();
// The first window of the current list with `number`, or null.
const CtrlWindow* win_find(std::uint8_t number);
// Sets the flags `set` and clears the flags `clear` of the window with `number` (for the
// application's mark, and to reset the flags it has read). Returns 0.
// Errors: 107 when no window has that number.
std::uint16_t win_change_state(std::uint8_t number, std::uint16_t set, std::uint16_t clear);
// Frees both lists with all they hold and sets win_current_list to 0.
void win_free_lists();

// ---- requests to the control ----
// Reads the definition of window `number` (R_WD) and appends what the control sends to the
// current list. Returns 0 when the control ended its S_WD series with T_FD, also at once (it
// has no definition of the window: nothing is appended).
// Errors: 103, after T_BD 103,
// for a definition that cannot be stored; a link error; 5 for a reply over 256 bytes; 21 for
// another telegram; the control's error code; 255; a failed T_BD's own result.
std::uint16_t cmd_read_window_definition(std::uint8_t number);

// Asks which windows changed their state (R_SW with `selector`) and flags them; a window not
// yet known is fetched on the spot (T_BD 107, R_WD, then R_SW again). A window the control has
// no definition of is flagged nowhere, and passed over when the control names it again.
// Returns 0 at T_FD.
// Errors: 20, after T_BD 20, for an S_SW shorter than 6 bytes; 5 for a longer one; the errors
// of cmd_read_window_definition for a window fetched; a link error; 21; the control's error
// code; 255; a failed T_BD's own result.
std::uint16_t cmd_read_window_states(std::uint8_t selector);

// Fetches window contents (R_SE with `selector`) into the windows they name, and flags each
// window that got data. Returns 0 at T_FD.
// Errors, after T_BD with the same code: 107 for a window not in the list; 20 for a
// malformed piece (short telegram, unit count that does not match, a further piece for
// another field or window than the one begun); 101 for data that cannot be stored (no memory,
// or more than a field or text can hold). Without a T_BD: 108 when the control reports that
// the window's state changed (its contents flag is cleared); a link error; 21; the control's
// error code; 255; a failed T_BD's own result.
std::uint16_t cmd_read_window_contents(std::uint8_t selector);

// ---- the store, as the requests use it ----
// Appends a window `number` to the current list and fills it from an S_WD telegram whose
// payload (after the mnemonic) is `payload_length` bytes. The window stays in the list
// whatever the result. Field positions beyond the field count are passed over.
// Returns 0 stored. Errors: 1 malformed (a text window's payload other than 11 bytes, a field
// window's shorter than 14 or not ending on a whole position, an unknown kind); 2 no memory.
std::uint16_t win_add_definition(const std::uint8_t* telegram, std::uint16_t payload_length,
                                 std::uint8_t number);

// Stores a piece of field data (marker 1 begins the field's data anew; unit count k; 2k
// bytes) for field `field_index` of `window`. A field index beyond the window's fields is
// passed over with 0, with the further pieces of that field. Returns 0.
// Errors: 1 malformed (unit count not matching the piece, a further piece for another field
// or window than the one begun); 2 no memory or more than a field holds.
std::uint16_t win_store_field_data(CtrlWindow& window, const std::uint8_t* piece,
                                   std::uint16_t length, std::uint8_t field_index);

// Stores a piece of a text window's text (marker 5 begins the text anew, and so does a further
// piece before any first one). Returns 0.
// Errors: 1 for a piece without its marker, or a further piece for another window than the one
// begun; 2 no memory or more than a text holds.
std::uint16_t win_store_text(CtrlWindow& window, const std::uint8_t* piece, std::uint16_t length);
