// SPDX-License-Identifier: Apache-2.0
// zem serve as a service: its lines for the journal or a person, and what it tells the
// service manager (systemd's sd_notify: ready, its state, alive for the watchdog, stopping).
// Without a service manager (NOTIFY_SOCKET not set) the notices do nothing.
#pragma once

#include <cstdio>
#include <string>

// How much a line matters, as syslog and journald number it.
enum class ZemPriority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// True when the lines go to the journal (systemd set JOURNAL_STREAM and standard output is
// no terminal): each line then begins with its priority ("<6>") and has no time, which the
// journal adds itself.
bool zem_service_in_journal();

// Writes `text` as one line to `stream`: with the priority prefix for the journal, with the
// local time in front on a terminal ("2026-12-21 16:30:05 "), as it stands otherwise (a pipe
// or a file that a script reads). Errors: none.
void zem_service_line(std::FILE* stream, ZemPriority priority, const std::string& text);

// Begins a line that another function finishes on `stream` (the prefix or the time only).
void zem_service_begin_line(std::FILE* stream, ZemPriority priority);

// The start is done: the service is ready (READY=1), with its state.
void zem_service_ready(const std::string& state);
// The service's state as `systemctl status` shows it.
void zem_service_state(const std::string& state);
// Alive: the watchdog's keep-alive, sent when half the watchdog's time has passed since the
// last one. Cheap to call often.
void zem_service_alive();
// Reading the settings again (RELOADING=1), and ready again after it.
void zem_service_reloading();
// Ending (STOPPING=1).
void zem_service_stopping();
