// SPDX-License-Identifier: Apache-2.0
// Feeding an NC program to the control line by line (DNC). The control takes the lines into
// a buffer of its own; when it is full the control refuses lines until it reports with M_DR
// that it is ready again. The PC side is a state machine around one open program text, with
// the state word cmd_nc_state; the feed installs the link's ready hook, so that the control's
// M_DR sets it to 6 whenever it comes. Each operation is one call that returns at once; the caller
// drives the feed by calling cmd_nc_send_line while the state is 1, or lets cmd_nc_run do it.
//
// Every operation returns 0 or an error code: 46 ("Wrong DNC status") when called in a state
// not listed for it (nothing is sent and nothing changes), or a code of the link layer or of
// the control, passed through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "local/text_reader.h"

// The feed's state: one of the values below.
extern std::int16_t cmd_nc_state;

// Values of cmd_nc_state.
constexpr std::int16_t kNcIdle = -1;       // no transfer yet
constexpr std::int16_t kNcFailed = 0;      // ended by an error
constexpr std::int16_t kNcSending = 1;     // sending lines
constexpr std::int16_t kNcBufferFull = 2;  // the control's buffer is full: wait for M_DR
constexpr std::int16_t kNcHeld = 4;        // the control has been told to wait
constexpr std::int16_t kNcAnnounced = 5;   // program announced, no line sent yet
constexpr std::int16_t kNcReady = 6;       // the control is ready to go on
constexpr std::int16_t kNcEnded = 7;       // the program's end was reached
constexpr std::int16_t kNcCancelled = 8;   // cancelled or broken off

// A program line goes out in pieces of at most this many characters.
constexpr std::size_t kCmdNcLineLength = 251;
// The program's path has at most this many characters.
constexpr std::size_t kCmdNcPathLength = 79;

// Announces the program file `path` to the control with C_NC and the upper-cased base name
// of the path (the text after its last backslash or slash). The file is opened for reading as
// a DOS text (CR LF or LF line ends, a final Ctrl-Z), found as written or else without regard
// to case, backslashes allowed. Allowed in the states 0, 7 and 8, and in state 6 with an empty
// path. On success the state is 5 and the counts are 0; a file that an earlier feed left open
// is closed.
// Errors: 46; 32 for an empty path or a file that cannot be opened; 31 for a path longer than
// 79 characters (cut, it would name another program); the transaction's result (the state
// stays, and the file stays open as the feed's program).
std::uint16_t cmd_nc_start(const char* path);

// The same with the program read from `program` (a stream the caller opened, which the feed
// takes over and closes, also when the start is refused); `path` only gives the name.
// Errors: those of cmd_nc_start, 32 for a null `program`.
std::uint16_t cmd_nc_start_source(const char* path, std::FILE* program);

// State 5 to 1; nothing is sent. Errors: 46.
std::uint16_t cmd_nc_go();

// Sends the next line of the program as S_NC (the line without its line end, and a zero
// byte), expecting T_OK; allowed in state 1. At the end of the program sends T_FD, closes the
// text and gives state 7. After an accepted line calls link_hook_program; when it reports ESC
// the feed is broken off: T_BD 111 goes to the control, the text is closed, state 8, 111.
// A line the control refuses with 110 ("DNC buffer full") is kept and sent first once the
// feed goes on: state 2, result 0. A refusal with 105 closes the text, state 7, result 0;
// with 111 closes it, state 8, result 111.
// Errors: 46 (also when no text is open); 104 for a line holding a zero byte, which the
// control would take as its end (nothing is sent, the text is closed, state 0); 33 when the
// program cannot be read on (a read error is no end of the program: no T_FD goes out, the
// text is closed, state 0); the T_FD send's result at the end; any other result of the
// transaction closes the text, gives state 0 and is returned.
std::uint16_t cmd_nc_send_line();

// Tells the control to wait (T_WT, no reply); allowed in the states 1 and 5, then state 4.
// Errors: 46; the send's result (the state stays).
std::uint16_t cmd_nc_wait();

// State 4 to 6; nothing is sent. Errors: 46.
std::uint16_t cmd_nc_ready();

// Cancels the transfer in any state: in the states 1 and 5 first T_WT (state 4), then C_CN,
// expecting T_OK; then state 8. The text stays open until the next start.
// Errors: the result of the T_WT send (state unchanged) or of the C_CN transaction (the state
// stays as the T_WT left it).
std::uint16_t cmd_nc_cancel();

// Goes on after the control reported ready (state 6): sends a bare C_NC, expecting T_OK, then
// state 1. Errors: 46 (also when no program text is open: there would be nothing to send);
// the transaction's result (the state stays 6).
std::uint16_t cmd_nc_resume();

// The feed's open program text, or null.
const LocTextReader* cmd_nc_file();

// Lines and program bytes the control has accepted since the start. Each accepted line adds
// its length as read (line end included) plus one: its size with CR LF line ends. Errors: none.
std::uint16_t cmd_nc_line_count();
std::uint32_t cmd_nc_byte_count();

// Waits in state 2 until the control reports ready (state 6), sleeping until a byte arrives
// and then taking the control's telegram, so that no M_DR is missed and no CPU is used.
// Noise on the line that holds no telegram is passed over. Returns 0 in state 6 (at once
// when it is 6 already). A full buffer is no missing answer: the control empties it as fast
// as the machine cuts, so the wait has no limit but that of cmd_nc_set_ready_limit (the reply
// limit does not apply).
// Errors: 46 in any state but 2 and 6; 24 when a key waits (it is left unread); 8 once the
// ready limit has passed; 13 when the device has gone; 21 when the control sent a telegram
// that is not one of its own messages (it stands in cmd_reply_buffer when it fits); other
// results of link_receive_request. The state stays.
std::uint16_t cmd_nc_await_ready();

// Bounds the wait for the control's ready to `seconds` (0, the start value: no bound).
// Errors: none.
void cmd_nc_set_ready_limit(std::uint32_t seconds);

// Runs an announced feed (state 5) or one in progress (states 1, 2 and 6) to its end:
// sends every line, waits for the control whenever its buffer is full and goes on. While it
// runs only the stop keys count (link_set_stop_keys_only): ESC (and so Ctrl-C and SIGTERM
// through the tool's stop keyboard) breaks the feed off, after a line was taken, while the
// feed waits for ready (which calls link_hook_program once a second for the progress line),
// or while it waits for a line's answer (that answer is awaited a few seconds more, so that
// the count says whether the control took the line); T_BD 111 goes out while lines are
// open. Returns 0 when the program's last line went out and T_FD followed (state 7).
// Errors: 46 in the other states; 111 when the feed was broken off (state 8); 105 when the
// control ended the program before its last line (state 7); 8 when the ready limit passed;
// an error while waiting ends the feed (the text is closed, state 0) and is returned; the
// other results of cmd_nc_send_line and cmd_nc_resume.
std::uint16_t cmd_nc_run();

// Where the feed stands: the program's lines are counted from its first line (1), skipped
// lines included.
struct CmdNcPosition {
    std::uint32_t line = 0;   // the last line the control took whole, 0 for none
    std::uint32_t block = 0;  // the block number of that line or the nearest before with one
    bool has_block = false;   // false when no line so far had a block number
};
CmdNcPosition cmd_nc_position();

// True once the control ended the program with 105 before its last line.
bool cmd_nc_ended_early();
// True once a stop key broke the feed off (as opposed to the control's 111).
bool cmd_nc_broken_by_pc();

// The block number of a program line: an N (or n) with digits at its start, after blanks
// and a block-skip slash ("/N10", "/1 N10"). False when the line has none (or a number past
// 32 bits).
bool cmd_nc_block_number(const char* line, std::uint32_t& number);

// Start a feed further down the program (state 5, before cmd_nc_go): the lines before are
// read and dropped, not sent, and count as taken (cmd_nc_position). The line found goes out
// first. By line number (counted from 1), or by block number: the first line whose block
// number (an N word at its start, as N1234) is `block`.
// Errors: 46 in other states or when a line was read already; 105 when the program ends
// before the line; 33 when it cannot be read.
std::uint16_t cmd_nc_skip_to_line(std::uint32_t line);
std::uint16_t cmd_nc_skip_to_block(std::uint32_t block);

// Ends a feed that `cause` stopped (cmd_nc_run's or a step's failure, or the tool's own
// stop) and tells the control, whatever the state: an answer still owed to a line is awaited
// (a few seconds at most), T_BD 111 goes out while lines are open, then cmd_nc_clear. The
// program text is closed. Nothing is sent when `cause` is 13: the line is gone.
// Errors: the first send or transaction that failed.
std::uint16_t cmd_nc_stop(std::uint16_t cause);

// cmd_nc_cancel, for a feed about to start or that was stopped: the control's 46 (it holds
// no feed) means there is nothing to cancel, and counts as done (state 8).
// Errors: those of cmd_nc_cancel but 46.
std::uint16_t cmd_nc_clear();

// Puts the transfer back to its start: closes an open text, state -1, counts 0.
void cmd_nc_reset();
