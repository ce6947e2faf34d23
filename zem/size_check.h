// SPDX-License-Identifier: Apache-2.0
// The check of a transfer's byte count against the size the control's listing gives: the block
// check of the line cannot see every damage (two equal bytes lost, one lost zero byte), the
// count can. A binary file moves as it is, so its size must equal the bytes on the line. A
// text moves as lines without their line ends, each ended by a zero byte; the control stores
// each line end as one byte (LF) or two (CR LF), so its size lies between the data bytes on
// the line (each zero byte one line end of one byte) and those plus one byte per zero byte.
#pragma once

#include <cstdint>

// True when a transfer of `type` that moved `line_bytes` data bytes with `line_ends` zero
// bytes among them (text) agrees with the listing's `size`; a size below 0 (not known) always
// agrees. Errors: none.
bool zem_size_matches(std::int64_t size, std::uint16_t type, std::uint64_t line_bytes,
                      std::uint64_t line_ends);
