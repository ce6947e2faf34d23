// SPDX-License-Identifier: Apache-2.0
// A picture of the control's screen: the PC asks with R_SD and a screen selector, the control
// sends its pixels as a series of S_SD telegrams (each acknowledged with T_OK) and ends it
// with T_FD. Each telegram's pixels are converted at once and appended to the caller's
// stream, which already holds the image header (img_headers.h); the caller writes the rest of
// the file afterwards and decides whether to keep it. Only one telegram of pixels is held at a
// time.
#pragma once

#include <cstdint>

#include "remote/img_stream.h"

// The PC breaks a dump off (T_BD) or refuses its result with 100 (kPcCannotCreate: the image
// file cannot be created), 104 (kPcBadProgramLine: a telegram the converters cannot take) or
// 106 (kPcDisplayMismatch: the pixels do not fill the picture).

// Takes a screen dump into `out`: PCX run-length data when `pcx` is nonzero, else
// uncompressed pixels. `selector` goes to the control unchanged. Returns 0 when the control
// ended the series with T_FD after at least one S_SD. Errors: the transaction's result when
// the control refuses R_SD or the link fails (21 when it answers with T_FD or another
// telegram at once); 104 after T_BD 104 for an unknown kind, a telegram too short to hold a
// kind byte, or a code cut off at a telegram's end; 101 after T_BD 101 when a write to `out`
// fails; 111 after T_BD 111 when the user pressed ESC (link_hook_screen); the result of the
// T_BD send instead when that send fails. The stream is never closed here.
std::uint16_t cmd_read_screen_dump(ImgStream& out, std::uint16_t pcx, std::uint8_t selector);
