// SPDX-License-Identifier: Apache-2.0
// SIGHUP as a request to read the settings again, for a tool that runs as a service (the
// service manager's "reload"), rather than the end of the program that restore.h makes of it.
//
// Thread rules: arm and disarm from the main thread; the signal may arrive on any thread.
#pragma once

// Takes SIGHUP over: from now on it only marks the request. Errors: none.
void plat_hangup_arm();

// Gives SIGHUP back to its handler of before plat_hangup_arm. Errors: none.
void plat_hangup_disarm();

// True once for each time SIGHUP came since the last call (several in a row count once).
// Safe from any thread.
bool plat_hangup_take();
