// SPDX-License-Identifier: Apache-2.0
// Feeds an NC program to the control line by line (DNC), waiting whenever the control's buffer
// is full; ESC breaks the feed off.
//
//     ZEM_COM1=/dev/ttyUSB0 feed-program PART1.NC
#include <cstdio>

#include "remote/nc_program.h"
#include "session.h"

int main(int argc, char** argv) {
    const char* program = "feed-program";
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM-FILE\n", program);
        return 2;
    }
    if (example_open(program, "DNC") != kLinkOk) return 1;

    // Whatever the control still holds of an earlier feed is cancelled first; then the program
    // is announced, started and sent to its end.
    std::uint16_t result = cmd_nc_cancel();
    if (result == kLinkOk) result = cmd_nc_start(argv[1]);
    if (result == kLinkOk) result = cmd_nc_go();
    if (result == kLinkOk) result = cmd_nc_run();
    if (result == kLinkOk) {
        std::printf("%u lines, %lu bytes\n", cmd_nc_line_count(),
                    static_cast<unsigned long>(cmd_nc_byte_count()));
    } else {
        example_report(program, argv[1], result);
    }
    cmd_nc_reset();
    example_close(result);
    return result == kLinkOk ? 0 : 1;
}
