// SPDX-License-Identifier: Apache-2.0
// Reading the control's LB records: R_LB asks for them, the control answers with a series of
// S_LB telegrams of one 86-byte record each, and every record goes into the record queue
// (remote/lb_queue.h), which the application opens first. The control announces new records
// with M_LB (link_labels_changed).
#pragma once

#include <cstdint>

// A start value is sent only when cmd_options is at least this.
constexpr std::uint16_t kCmdLbStartOption = 4;

// Reads a series of LB records into the queue, from `start` on (0 asks without a start
// value). Returns 0 when the control ended the series with T_FD.
// Errors: 20 and nothing sent for a start value while cmd_options is below 4; 21 when the
// control answered at once with T_FD (or with another telegram); 5 for an S_LB over 90 bytes;
// a link error; the control's error code; 255. The series is broken off with T_BD, and the
// result is that code unless the T_BD itself failed: 101 when the queue is full or not open,
// 111 when the user pressed ESC, 20 for an S_LB shorter than a record.
std::uint16_t cmd_read_lb_records(std::uint32_t start);
