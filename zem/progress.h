// SPDX-License-Identifier: Apache-2.0
// The progress line of the long commands on standard error: what has moved, the rate, and the
// time left where the total is known, redrawn at most ten times a second and cleared at the
// end. Shown only while standard error is a terminal and --quiet is not given; the library's
// progress hooks feed it (link_set_progress_observer).
//
// Thread rules: the thread that runs the command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/link.h"

// Switches the line on (standard error a terminal, no --quiet) or off. Errors: none.
void zem_progress_enable(bool on);

// Begins a line for `label` ("get PLC:\CYCLE.SYS"), counting `unit` ("bytes", "lines",
// "entries", "telegrams"), with `total` of them to come (0 when not known). Errors: none.
void zem_progress_start(const std::string& label, const char* unit, std::uint64_t total);

// How much has moved so far; the line is redrawn when a tenth of a second has passed since
// it last was. Errors: none.
void zem_progress_set(std::uint64_t done);

// The count of the line begins at `base` (a feed resumed further down): the rate and the
// time left count what moved from there. Errors: none.
void zem_progress_start_from(std::uint64_t base);

// A short text shown after the amount (the block number of the line fed, "buffer full,
// waiting 3:12"), and a shorter one for a narrow line ("full 3:12"); "" for none. Cleared by
// zem_progress_start. Errors: none.
void zem_progress_note(const std::string& note, const std::string& short_note = "");

// Clears the line; the next zem_progress_start begins a new one. Errors: none.
void zem_progress_finish();

// Clears the line for a message and lets the next update draw it again. Errors: none.
void zem_progress_clear_line();

// The observer of the library's hooks: a file or program transfer counts its bytes, a
// listing its entries, a dump its telegrams. Errors: none.
void zem_progress_observe(const LinkProgress& progress);

// The line is drawn this wide where the terminal does not tell its width.
constexpr int kZemProgressColumns = 79;

// The text of a progress line for the given figures, at most `columns` columns (at least
// 1): the label, a bar and the percentage when the total is known, what has moved ("line 68
// of 5000" for lines of a known total), the note, the rate and the time left. Where the
// whole does not fit, the rate goes first, then the bar, the time left, the percentage, room
// of the label, the note (for `short_note` where one is given, then altogether); what is left
// is cut. The rate counts from `base`.
std::string zem_progress_text(const std::string& label, const char* unit, std::uint64_t done,
                              std::uint64_t total, std::uint64_t elapsed_ns,
                              int columns = kZemProgressColumns, const std::string& note = "",
                              std::uint64_t base = 0, const std::string& short_note = "");
