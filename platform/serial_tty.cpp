#include "platform/serial_tty.h"

// The tty device is added by the next change; until then no host device opens.
PlatSerialDevice* tty_serial_open(const char*) {
    return nullptr;
}
bool tty_serial_close(PlatSerialDevice*) {
    return false;
}
