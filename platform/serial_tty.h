// SPDX-License-Identifier: Apache-2.0
// The host's serial devices: real ports, USB-serial adapters and pseudo-terminals, driven
// through termios and the tty ioctls.
#pragma once

#include "platform/serial_device.h"

// Why an open failed: the system's error number, and which of the open's own checks refused.
struct TtyOpenError {
    int error = 0;
    bool not_a_tty = false;
    bool busy = false;
};

// Opens the tty at `path` for exclusive use and puts it in raw mode, keeping its speed and
// format; null when the path does not exist, is not a terminal or is in use (then `why`, when
// given, says which).
PlatSerialDevice* tty_serial_open(const char* path, TtyOpenError* why = nullptr);

// When `device` is a tty device: puts it back as it was found, releases it and returns true.
// Returns false (and does nothing) for any other device.
bool tty_serial_close(PlatSerialDevice* device);
