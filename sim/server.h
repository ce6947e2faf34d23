// SPDX-License-Identifier: Apache-2.0
// The control's main loop. It waits for the PC's ENQ, takes its block and answers it through
// the topics' handlers (sim/registry.h), or as --refuse and --reply say; runs data series to
// their end (sim/series.h); plays the scenario (sim/script_player.h); and, whenever the PC is
// idle, sends the control's own telegrams: the script's, the --unsolicited ones and those the
// handlers queued. The block-level faults (delay, conflict) are injected on the way.
//
// The PC is idle when no exchange is open: every request answered, no series running, no
// --reply answers left, and at least kOpenSettleMs since the PC opened the line. Waiting for
// the PC's ENQ ends at the moment the control has something to send.
#pragma once

#include <vector>

#include "sim/block.h"
#include "sim/control_state.h"
#include "sim/faults.h"
#include "sim/line.h"
#include "sim/options.h"
#include "sim/registry.h"
#include "sim/script.h"
#include "sim/telegram_log.h"

struct ServerParts {
    SimLine& line;
    BlockLink& link;
    SimSession& session;
    FaultInjector& faults;
    TelegramLog& log;
    const SimRegistry& registry;
    std::vector<RequestOverride> overrides;
    std::vector<TimedTelegram> unsolicited;
    const SimScript* script = nullptr;  // null: no scenario
    bool once = false;                  // end once the PC has logged out and closed the line
};

constexpr int kExitLineFailed = 1;
constexpr int kExitScriptFailed = 3;

// The control sends nothing of its own until this long after the PC opened the line, so that
// the PC's own setup (which empties what it has received) is over.
constexpr int kOpenSettleMs = 200;
// A series (or a run of --reply answers) whose PC stays silent this long is given up.
constexpr int kSeriesWaitMs = 10000;

// Serves until the line is stopped or fails, or (with `once`) until the PC has logged out.
// Returns the exit code: 0; 1 when the line failed; 3 when the script met a mismatch or did
// not get to its end.
int sim_serve(ServerParts& parts);
