// SPDX-License-Identifier: Apache-2.0
#include "tool/open_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/serial_device.h"

namespace {

// The hint for the common causes, after the system's reason.
void print_hint(const PlatOpenFailure& failure, const char* setting, int port_number) {
    char device_of[48];
    if (setting) {
        std::snprintf(device_of, sizeof device_of, "%s", setting);
    } else {
        std::snprintf(device_of, sizeof device_of, "ZEM_COM%d (the device of COM%d)", port_number,
                      port_number);
    }
    // The first match wins: a busy device gets this hint whatever its error code, and a cause that
    // matches no branch adds nothing to the line.
    if (failure.busy) {
        std::fputs("; another program holds it: close that program and try again", stderr);
    } else if (failure.error == EACCES || failure.error == EPERM) {
        char group[64] = {};
        // The group is looked up on the device itself; without a name for it the command cannot be
        // given, so a plain sentence stands in.
        if (plat_device_group(failure.path, group, sizeof group)) {
            std::fprintf(stderr,
                         "; this user is not in the group %s that owns it: sudo usermod -aG "
                         "%s $USER, then log in again",
                         group, group);
        } else {
            std::fputs("; this user may not open it", stderr);
        }
    } else if (failure.not_a_tty) {
        if (setting) {
            std::fprintf(stderr, "; %s must name a serial device", setting);
        } else {
            std::fprintf(stderr, "; ZEM_COM%d must name a serial device", port_number);
        }
    } else if (failure.error == ENOENT || failure.error == ENODEV || failure.error == ENXIO) {
        std::fprintf(stderr, "; check %s and that the adapter is in", device_of);
    }
}

}  // namespace

// Puts the line together in pieces: the reason without a line end, then print_hint's part, which
// brings its own "; ", then the newline.
void tool_explain_open_failure(const char* program, const char* port_name, const char* setting) {
    // Only COM1 to COM4 are served: for any other name no device was tried, and what the
    // platform remembers is not about this open.
    char digit = port_name[0] ? port_name[3] : '\0';
    // The prefix test comes first, so index 4 is read only when four characters are there. "COM1"
    // has its zero at that place and passes, as does "COM1:"; "COM10" has a digit there and is
    // refused instead of being taken for COM1.
    bool served = std::strncmp(port_name, "COM", 3) == 0 && digit >= '1' && digit <= '4' &&
                  !(port_name[4] >= '0' && port_name[4] <= '9');
    if (!served) return;
    PlatOpenFailure failure = plat_serial_open_failure();
    // Without an error or a path there is no failed open to tell of, and the line would name no
    // device.
    if (failure.error == 0 || failure.path[0] == '\0') return;
    int port_number = digit - '0';
    std::fprintf(stderr, "%s: cannot open %s (%s): %s", program, failure.path, port_name,
                 failure.not_a_tty ? "not a terminal" : std::strerror(failure.error));
    print_hint(failure, setting, port_number);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}
