// The control's main loop: wait for the PC's ENQ, take its block, answer it; inject the
// block-level faults (delay, conflict) on the way.
#pragma once

#include "sim/block.h"
#include "sim/control.h"
#include "sim/faults.h"
#include "sim/line.h"
#include "sim/telegram_log.h"

struct ServerParts {
    SimLine& line;
    BlockLink& link;
    ControlSession& session;
    FaultInjector& faults;
    TelegramLog& log;
};

// Serves until the line is stopped or fails, or (with `once`) until the PC has logged out.
// Returns the exit code: 0, or 1 when the line failed.
int sim_serve(ServerParts parts, bool once);
