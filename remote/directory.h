// SPDX-License-Identifier: Apache-2.0
// Directory listings in both directions. The PC reads the control's current directory (R_DR,
// answered by a series of S_DR entries that T_FD ends) into the remote list of
// local/dir_list.h; and it serves its own local list to a control that asks (filled before
// with loc_read_dir), one S_DR for each entry, each acknowledged by the control.
#pragma once

#include <cstdint>

// Reads the control's current directory into the remote list (release it first for a fresh
// listing), ordered by extension with `by_ext`. On success `count` gets the entries and
// `total` their sizes added up (at most the 32-bit maximum); an empty directory (T_FD at
// once) gives 0 and leaves both untouched, as does every failure. Entries taken before a
// failure stay in the remote list.
// Errors: the first exchange's result (a link error, the control's code, 21 for another
// reply, 5 for an entry longer than 37 bytes); 20 for an entry without its numbers or whose
// name has no zero byte (the series is broken off with T_BD 20); 101 when no memory is left
// for an entry (T_BD 101); 111 when the user pressed ESC (T_BD 111); the result of a failed
// T_BD; a later exchange's result: the control's code of a T_ER or T_BD, 21 for a telegram
// that is neither an entry nor T_FD, 5, a link error.
std::uint16_t cmd_read_directory(std::uint16_t& count, std::uint32_t& total, bool by_ext);

// Serves the local list to the control: one S_DR for each entry, each answered by the
// control's T_OK, then T_FD (at once for an empty list). The series cannot be stopped from the
// PC's keyboard. Returns 0 when T_FD went out.
// Errors: the exchange's result when the control refuses an entry (its code) or the link
// fails, and nothing more is sent; the T_FD send's result.
std::uint16_t cmd_answer_directory();
