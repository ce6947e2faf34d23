// SPDX-License-Identifier: Apache-2.0
// Which device serves a COM port: one that a test installed, else the host device its name
// gives: a network serial port for a socket:// or rfc2217:// name, a tty for a path.
#include "platform/serial_device.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/com_ports.h"
#include "platform/net_connect.h"
#include "platform/serial_socket.h"
#include "platform/serial_tty.h"

namespace {
// Two pieces of state serve every port: this table of installed devices, not owned, which
// plat_serial_open consults before any host device, and last_failure, which each open resets and
// plat_serial_open_failure copies out. Neither has a lock here.
PlatSerialDevice* installed[kPlatComPorts] = {};
PlatOpenFailure last_failure;

PlatSerialDevice* open_network(const char* name) {
    PlatNetAddress address;
    NetOpenError error;
    int malformed = plat_net_parse(name, address);
    PlatSerialDevice* device = nullptr;
    if (malformed != 0) {
        // A malformed name skips the connection attempt; the parser's error number then reaches
        // last_failure the same way as a failed connect.
        error.error = malformed;
    } else {
        device = net_serial_open(address, kPlatNetConnectTimeoutMs, &error);
    }
    if (device == nullptr) {
        last_failure.error = error.error;
        last_failure.busy = error.busy;
    }
    return device;
}

}  // namespace

PlatSerialDevice* plat_serial_open(int index) {
    last_failure = PlatOpenFailure{};
    if (index < 0 || index >= kPlatComPorts) return nullptr;
    // An installed device that declines to open gives null: the host device is not tried in its
    // place, and last_failure stays empty.
    if (PlatSerialDevice* device = installed[index]) return device->on_open() ? device : nullptr;
    char path[PATH_MAX];
    if (!plat_com_device_path(index, path, sizeof path)) {
        last_failure.error = ENAMETOOLONG;
        return nullptr;
    }
    // Noted before the attempt, so that a failure already has its path; a successful open clears
    // it again.
    std::snprintf(last_failure.path, sizeof last_failure.path, "%s", path);
    if (plat_net_kind(path) != PlatNetKind::kNone) {
        PlatSerialDevice* device = open_network(path);
        if (device != nullptr) last_failure = PlatOpenFailure{};
        return device;
    }
    TtyOpenError error;
    PlatSerialDevice* device = tty_serial_open(path, &error);
    if (device == nullptr) {
        last_failure.error = error.error;
        last_failure.not_a_tty = error.not_a_tty;
        last_failure.busy = error.busy;
    } else {
        last_failure = PlatOpenFailure{};
    }
    return device;
}

PlatOpenFailure plat_serial_open_failure() {
    return last_failure;
}

bool plat_device_group(const char* path, char* group, std::size_t size) {
    struct stat st {};
    if (path == nullptr || size == 0 || stat(path, &st) != 0) return false;
    const struct group* entry = getgrgid(st.st_gid);
    // A group id without a name entry is given as its number.
    int written = entry ? std::snprintf(group, size, "%s", entry->gr_name)
                        : std::snprintf(group, size, "%u", static_cast<unsigned>(st.st_gid));
    // A cut-off name counts as not found: "dialout" gives 7, which fits a size of 8 but not one of
    // 7.
    return written > 0 && static_cast<std::size_t>(written) < size;
}

void plat_serial_close(PlatSerialDevice* device) {
    if (device == nullptr) return;
    // The tty and network sides are asked in turn and a true answer ends the chain, so on_close
    // runs only for a device that neither took.
    if (!tty_serial_close(device) && !net_serial_close(device)) device->on_close();
}

void plat_serial_install(int index, PlatSerialDevice* device) {
    if (index >= 0 && index < kPlatComPorts) installed[index] = device;
}
