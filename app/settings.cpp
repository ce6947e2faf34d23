#include "app/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/line_trace.h"
#include "platform/serial_device.h"

bool app_read_reply_limit(std::uint16_t& seconds) {
    const char* value = std::getenv(kAppReplyLimitVariable);
    seconds = kAppDefaultReplyLimitS;
    if (!value || !*value) return true;
    char* end = nullptr;
    errno = 0;
    unsigned long number = std::strtoul(value, &end, 10);
    bool digits_only = *end == '\0' && value[0] >= '0' && value[0] <= '9';
    if (!digits_only || errno != 0 || number > 0xFFFF) {
        std::printf("Error: %s must be a number of seconds from 0 (no limit) to 65535\n",
                    kAppReplyLimitVariable);
        return false;
    }
    seconds = static_cast<std::uint16_t>(number);
    return true;
}

bool app_start_trace(const char* access_code) {
    const char* path = std::getenv(kAppTraceVariable);
    if (!path || !*path) return true;
    plat_trace_mask(access_code);  // before the first byte can be written
    int error = 0;
    if (plat_trace_open(path, &error)) return true;
    std::printf("Error: cannot write the line trace %s (%s): %s\n", path, kAppTraceVariable,
                std::strerror(error));
    return false;
}

namespace {

// The hint for the common causes, after the system's reason.
void print_hint(const PlatOpenFailure& failure, int port_number) {
    if (failure.busy) {
        std::fputs("; another program holds it: close that program and try again", stderr);
    } else if (failure.error == EACCES || failure.error == EPERM) {
        char group[64] = {};
        if (plat_device_group(failure.path, group, sizeof group)) {
            std::fprintf(stderr,
                         "; this user is not in the group %s that owns it: sudo usermod -aG "
                         "%s $USER, then log in again",
                         group, group);
        } else {
            std::fputs("; this user may not open it", stderr);
        }
    } else if (failure.not_a_tty) {
        std::fprintf(stderr, "; ZEM_COM%d must name a serial device", port_number);
    } else if (failure.error == ENOENT || failure.error == ENODEV || failure.error == ENXIO) {
        std::fprintf(stderr, "; check ZEM_COM%d (the device of COM%d) and that the adapter is in",
                     port_number, port_number);
    }
}

}  // namespace

void app_explain_open_failure(const char* port_name) {
    // Only COM1 to COM4 are served: for any other name no device was tried, and what the
    // platform remembers is not about this open.
    char digit = port_name[0] ? port_name[3] : '\0';
    bool served = std::strncmp(port_name, "COM", 3) == 0 && digit >= '1' && digit <= '4' &&
                  !(port_name[4] >= '0' && port_name[4] <= '9');
    if (!served) return;
    PlatOpenFailure failure = plat_serial_open_failure();
    if (failure.error == 0 || failure.path[0] == '\0') return;
    int port_number = digit - '0';
    std::fprintf(stderr, "veldwipe: cannot open %s (%s): %s", failure.path, port_name,
                 failure.not_a_tty ? "not a terminal" : std::strerror(failure.error));
    print_hint(failure, port_number);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}
