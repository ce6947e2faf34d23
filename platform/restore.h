// SPDX-License-Identifier: Apache-2.0
// Things that must be put back however the program ends: the terminal mode of standard input,
// the settings and modem lines of an open serial device. Each owner registers a restorer; the
// restorers run in reverse order at normal exit and when SIGINT, SIGQUIT, SIGTERM, SIGHUP or
// SIGPIPE ends the program. A restorer may run inside a signal handler, so it may only use calls
// that are safe there (tcsetattr, ioctl, close, write) and must not take locks or allocate.
#pragma once

using PlatRestoreFn = void (*)(void* context);

// Registers a restorer; returns a slot number, or -1 when the table is full.
int plat_restore_register(PlatRestoreFn fn, void* context);

// Removes a restorer once its owner has put things back itself. When a signal is running the
// restorer on another thread at that moment, waits for the program to end there, so that the
// owner never frees what the restorer uses.
void plat_restore_unregister(int slot);

// Runs every registered restorer once, in reverse order (what a signal and the normal exit do).
void plat_restore_run_all();

// Installs the handlers for SIGINT, SIGQUIT, SIGTERM, SIGHUP and SIGPIPE: they run every
// registered restorer and end the program with `exit_code`. Also runs the restorers at normal
// exit.
void plat_restore_install_signals(int exit_code);
