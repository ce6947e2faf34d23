// SPDX-License-Identifier: Apache-2.0
// The telegrams that cross the line as zem sees them (the line trace's watcher): shown on
// standard error with -v (mnemonic and length only, so no access code is ever shown), and
// kept for a command that reports the control's own telegrams as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/line_trace.h"

// Shows each telegram on standard error from now on. Errors: none.
void zem_show_telegrams(bool on);

// Keeps the mnemonics of received telegrams from now on (at most 64 until taken; the newest
// are kept). Errors: none.
void zem_keep_received(bool on);

// The mnemonics received since the last call, oldest first. Errors: none.
std::vector<std::string> zem_take_received();

// How many messages of the control (X_PC) have been received so far; each wants an X_OK.
std::uint32_t zem_messages_received();

// The watcher that zem installs (plat_trace_set_watcher).
void zem_telegram_seen(PlatTraceDirection direction, const char* mnemonic,
                       std::size_t mnemonic_length, std::size_t length);
