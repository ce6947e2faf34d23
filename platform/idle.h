// SPDX-License-Identifier: Apache-2.0
// Work that must be done before the program sleeps or looks for a key: the text screen draws
// what changed in its buffer then. Key polls, waits and pauses call plat_idle().
#pragma once

using PlatIdleFn = void (*)();

// Installs the work to do (null removes it). Errors: none.
void plat_set_idle(PlatIdleFn fn);

// Runs the installed work, if any. Errors: none.
void plat_idle();
