// Which device serves a COM port: one that a test installed, else the host's tty device.
#include "platform/serial_device.h"

#include <climits>

#include "platform/com_ports.h"
#include "platform/serial_tty.h"

namespace {
PlatSerialDevice* installed[kPlatComPorts] = {};
}

PlatSerialDevice* plat_serial_open(int index) {
    if (index < 0 || index >= kPlatComPorts) return nullptr;
    if (PlatSerialDevice* device = installed[index]) return device->on_open() ? device : nullptr;
    char path[PATH_MAX];
    if (!plat_com_device_path(index, path, sizeof path)) return nullptr;
    return tty_serial_open(path);
}

void plat_serial_close(PlatSerialDevice* device) {
    if (device == nullptr) return;
    if (!tty_serial_close(device)) device->on_close();
}

void plat_serial_install(int index, PlatSerialDevice* device) {
    if (index >= 0 && index < kPlatComPorts) installed[index] = device;
}
