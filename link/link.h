// SPDX-License-Identifier: Apache-2.0
// The link protocol: telegrams moved as framed blocks (ENQ, DLE coding, block check
// character, acknowledgement, EOT), requests paired with their replies, the control's own
// telegrams dispatched into the unsolicited state, and the connection setup with baud
// detection.
//
// Results are the codes of errors.h: 0 success, the link's own codes for line failures, the
// control's error numbers passed through unchanged, 255 for an error text of the control.
// Everything runs on the caller's thread; the only concurrent activity is reception into the
// serial driver's ring.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- characters of the block procedure ----
constexpr std::uint8_t kLinkStx = 0x02;
constexpr std::uint8_t kLinkEtx = 0x03;
constexpr std::uint8_t kLinkEot = 0x04;
constexpr std::uint8_t kLinkEnq = 0x05;
constexpr std::uint8_t kLinkDle = 0x10;
constexpr std::uint8_t kLinkNak = 0x15;
constexpr std::uint8_t kLinkReady = '0';  // after DLE: ready to receive
constexpr std::uint8_t kLinkAck = '1';    // after DLE: block received correctly

// Receiving buffers hold this many bytes: a mnemonic and at most 252 payload bytes.
constexpr std::size_t kLinkBufferSize = 256;
constexpr std::size_t kLinkErrorTextSize = 251;
constexpr std::size_t kLinkMsgTextSize = 128;

// ---- timing values and counters ----
struct LinkParams {
    std::uint16_t overrun_errors = 0;
    std::uint16_t checksum_errors = 0;
    std::uint16_t retry_pause_ms = 0;
    std::uint16_t ack_timeout = 0;       // ticks
    std::uint16_t block_time_limit = 0;  // ticks
    std::uint16_t char_timeout = 0;      // ticks
    std::uint16_t conflict_mode = 0;     // 0 gives way, 1 insists
};
extern LinkParams link_params;
extern std::int16_t link_current_port;

// The codes a block exchange gives besides 0, named here once for the functions below.
// Sending a block (ENQ, the framed block, the acknowledgement, EOT): 1 no acknowledgement,
// 4 a wrong character answered the ENQ, 8 no answer to three ENQs, 9 the control sends too
// (conflict mode 0), 10 a wrong character instead of the acknowledgement, 11 refused three
// times, 13 the port is not open or the device has gone.
// Receiving a block: 1 silence inside the block (in accept mode at once), 2 no ENQ but other
// bytes, 3 no start of text, 4 a wrong control character, 5 the block is larger than the
// buffer (it was taken and acknowledged: the line works), 6 a wrong block check character
// three times, 12 the block took longer than its limit three times, 13 as above, 16 nothing
// came (link_receive_block only).

// ---- block transmission ----
// 0 time-out (character 0), 1 data character, 2 control pair (DLE and the returned
// character). Errors: the driver's negative result (-4 not open).
int link_get_char(std::int16_t port, std::uint8_t& character, std::uint16_t timeout);
// Sends `character`, after a DLE when `as_control`. Returns the driver's result of the last
// byte sent: 0. Errors: the driver's negative result (-4 not open).
int link_put_char(std::int16_t port, std::uint8_t character, bool as_control);
// Sends one telegram as a block. Returns 0. Errors: the sending codes above (1, 4, 8, 9, 10,
// 11, 13).
std::uint16_t link_send_block(const std::uint8_t* telegram, std::uint16_t length);
// Nonzero (the overrun bit) when bytes were lost since the last call, else 0. Errors: none.
int link_overrun();
// The counters of overruns and of wrong block check characters; and their reset. Errors: none.
void link_get_stats(std::uint16_t destination[2]);
void link_reset_stats();
// Empties the receive ring of the current port. Errors: none (a port that is not open is
// passed over).
void link_flush();
// The port index in use. Errors: none.
std::int16_t link_port();
// 1 when no byte waits, 0 when one does. Errors: 13 when the port is not open or its device has
// gone.
std::uint16_t link_rx_empty();

// ---- block reception ----
// `length`: the buffer's capacity on entry, the telegram's length on success.
// link_receive_block waits for the control's ENQ first; link_accept_block takes a block whose
// ENQ has come already (the conflict case of a send). Return 0. Errors: the receiving codes
// above (1 to 6, 12, 13; 16 from link_receive_block only).
std::uint16_t link_receive_block(std::uint8_t* buffer, std::uint16_t& length);
std::uint16_t link_accept_block(std::uint8_t* buffer, std::uint16_t& length);

// A check of each received telegram beyond its block check character, for a receiver that
// knows more of what must come (a fetch that knows the file's size). The block check cannot
// see a lost zero byte or two equal bytes lost; a telegram the check finds wrong (false) is
// refused with NAK as a wrong BCC is (not counted among the checksum errors), and the sender
// repeats it. The last attempt is never refused by the check: what it brings is taken, and
// the caller's own check (a size) must judge it. A repeat that comes damaged the same way is
// refused again, as a file of equal bytes loses the same bytes wherever the loss falls.
// `context` is handed to the check. Null for none, the start value. Errors: none.
using LinkBlockCheck = bool (*)(const std::uint8_t* telegram, std::uint16_t length, void* context);
void link_set_block_check(LinkBlockCheck check, void* context);

// ---- transactions ----
// `reply` holds the expected mnemonic on entry (or a zero first byte for any telegram);
// `reply_length` is its capacity on entry and the reply's length on return.
// The reply wait has no time-out of its own: a key ends it (24). Besides that it ends with 13
// when the device has gone, and, when link_reply_limit_s is not 0 and no key can come (the
// keys do not come from a terminal, or their input has ended), with 8 once more than that
// many seconds have passed without a byte. The control's own telegrams that come meanwhile
// are dispatched. Returns 0 for the expected reply (or any reply, with a zero first byte).
// Errors: the sending and receiving codes above; 5 a reply longer than `reply_length`; 8, 24
// as said; 21 another telegram than the expected one (it is in `reply`); 22 an unknown
// telegram of the control's own families; the control's error number (23 to 65, 100 to 112)
// from its T_ER or T_BD; 255 an error text (in link_error_text).
std::uint16_t link_transact(const std::uint8_t* request, std::uint16_t request_length,
                            std::uint8_t* reply, std::uint16_t& reply_length);
// Seconds; 0 (the start value) leaves the reply wait without a limit.
extern std::uint16_t link_reply_limit_s;
// Sends one telegram without waiting for a reply; when the control sends at the same time,
// its telegram is taken first (the control's own ones are dispatched). Returns 0. Errors: the
// sending codes above; the receiving codes of the block taken in between; 9 when that block
// is a request of the control rather than one of its own telegrams.
std::uint16_t link_send(const std::uint8_t* telegram, std::uint16_t length);
// T_OK, X_OK, and T_ER or T_BD with class 1 and `code`, built in link_tx_buffer. Errors: as
// link_send.
std::uint16_t link_send_ok();
std::uint16_t link_send_x_ok();
std::uint16_t link_send_error(std::uint16_t code);
std::uint16_t link_send_break(std::uint16_t code);
// Sends a message of the PC (X_ telegram) unless one is still unanswered. Returns 0 (the
// message state is then 17 until the control answers). Errors: the pending state instead of a
// send, 17 (not yet answered) or the control's code from its X_ER, which is cleared by being
// returned; else as link_send.
std::uint16_t link_send_message(const std::uint8_t* telegram, std::uint16_t length);
// The message state: 0 answered, 17 pending, or the code of the control's X_ER; and its reset.
// Errors: none.
std::uint8_t link_query_message_state();
void link_clear_message_state();
// Waits for a request of the control. `buffer` holds kLinkBufferSize bytes; `id` is the
// request's row in the telegram table. Returns 0. Errors: the receiving codes above (16 when
// nothing came); 19 when only telegrams of the control's own came and were dispatched; 22 a
// telegram the table does not know (its bytes are in `buffer`).
std::uint16_t link_receive_request(std::uint8_t* buffer, std::uint16_t& id, std::uint16_t& length);
// Takes one of the control's own telegrams ("M_" and "X_") into the unsolicited state.
// Returns 0. Errors: 22 for a telegram that is not one of them.
std::uint16_t link_dispatch_unsolicited(const std::uint8_t* telegram, std::uint16_t length);
// Sleeps until a byte waits in the receive ring, as the reply wait of link_transact does: 0
// when one waits, 24 when a key waits once 10 ticks have passed (the key is left unread).
// Errors: 13 when the port is not open.
std::uint16_t link_await_byte();
// The same with a bound of its own in place of the reply limit: 8 once `ticks` have passed
// without a byte, whether or not a key can come; 0 waits without any bound (no reply limit
// either).
std::uint16_t link_await_byte_for(std::uint32_t ticks);
// Takes the reply to a request that was sent already (link_send), as link_transact does after
// its send: `reply` and `reply_length` as there; the control's own telegrams that come first
// are dispatched. `ticks` bounds each wait for a byte as in link_await_byte_for; 0 waits as
// link_transact does.
std::uint16_t link_take_reply(std::uint8_t* reply, std::uint16_t& reply_length,
                              std::uint32_t ticks);
void link_text_to_pc(char* text);
void link_text_from_pc(char* text);

// ---- keyboard ----
// 1 when a key waits, else 0; the next key's code, 0 when none waits. Errors: none.
int link_key_waiting();
int link_read_key();
// While on, only ESC and Ctrl-C are keys (both read as ESC): every other key is read and
// dropped by link_key_waiting, so that neither a wait nor a progress hook ends on it. Returns
// the setting before. Errors: none.
bool link_set_stop_keys_only(bool on);

// ---- progress hooks of the long operations: 1 stops the operation ----
// Each hook first hands its values to the program's progress observer, when one is installed
// (a tool's progress bar), and then looks for ESC.
enum class LinkProgressKind { kDirectory, kFile, kScreen, kLabels, kProgram };
struct LinkProgress {
    LinkProgressKind kind = LinkProgressKind::kFile;
    std::uint32_t count = 0;  // entries, lines, telegrams or records so far
    std::uint32_t bytes = 0;  // bytes so far (directory, file and program transfers; else 0)
};
using LinkProgressFn = void (*)(const LinkProgress& progress);
// Installs `observer` (null removes it); it runs on the thread of the operation. Errors: none.
void link_set_progress_observer(LinkProgressFn observer);
// Each hook returns 1 when ESC was pressed (the operation stops and breaks its series off with
// 111), else 0; link_hook_elements always 0. Errors: none.
int link_hook_dir(std::uint16_t entries, std::uint32_t bytes);
int link_hook_file(std::uint16_t lines, std::uint32_t bytes, const std::uint8_t* data);
int link_hook_screen(std::uint16_t telegrams);
int link_hook_labels(std::uint16_t records);
int link_hook_program(std::uint16_t lines, std::uint32_t bytes, const char* line);
int link_hook_elements();

// ---- shared buffers and the unsolicited state ----
extern char link_error_text[kLinkErrorTextSize];
extern std::uint8_t link_tx_buffer[kLinkBufferSize];
extern std::uint8_t link_message_state;
extern std::uint8_t link_status_bits[4];
extern std::uint8_t link_status_changed;
extern std::uint16_t link_labels_changed;
extern std::uint32_t link_msg_value;
extern std::uint16_t link_msg_value_ready;
extern char link_msg_text[kLinkMsgTextSize];
extern std::uint16_t link_msg_text_ready;
extern std::uint8_t* link_td_target;
extern std::uint16_t* link_td_length;
extern std::uint16_t link_td_capacity;  // bytes link_td_target holds; longer data are cut

// The control's M_DR (it can take program lines again) is handed to the ready hook; the NC
// program transfer installs its own, which keeps the transfer's state. Without one the report
// is passed over. Returns the hook installed before. Errors: none.
using LinkReadyHook = void (*)();
LinkReadyHook link_set_ready_hook(LinkReadyHook hook);

// Puts the link's global state back to its start values: the unsolicited and message state,
// the captured-data target, the error text, the counters, the reply limit and the progress
// observer. The port and its timing values stay as they are, and so does the ready hook (it is
// wiring, not state). For programs that run several
// independent sessions in one process, and for tests. Errors: none.
void link_reset_state();

// ---- connection setup ----
// Opens the port with the usual timing values (a port open already is taken as it is), raises
// DTR and RTS and sets the line. `baud`: 0 on entry asks for detection, trying the rate table
// until the control answers an ENQ; on success the rate in use. IRQ 0 or 2 to 15. Returns 0.
// Errors: 8 no rate found (`baud` then 0); 14 the port cannot be opened; 15 the line
// parameters are refused. The port is closed again on every error but 14.
std::uint16_t link_open(const char* port_name, std::int16_t irq, std::int32_t& baud, char parity);
// Opens the port as link_open does at the given rate, with the given waits in seconds (each
// held at the largest value that fits) and conflict mode; no detection. Returns 0. Errors: 14,
// 15, as link_open.
std::uint16_t link_open_timed(const char* port_name, std::int32_t baud, char parity,
                              std::uint16_t conflict_mode, std::uint16_t char_wait_s,
                              std::uint16_t block_limit_s, std::uint16_t ack_wait_s,
                              std::uint16_t retry_pause_s);
// Puts the line settings saved at open back and closes the port. Returns 0. Errors: the
// driver's -4 when the port is not open (nothing happens then).
std::int16_t link_close();
// 1 when the control's DSR line is on, else 0. Errors: none.
int link_dsr();
