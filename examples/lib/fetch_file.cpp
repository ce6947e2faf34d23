// SPDX-License-Identifier: Apache-2.0
// Fetches a file of the control byte for byte into a new local file.
//
//     ZEM_COM1=/dev/ttyUSB0 fetch-file 'PLC:\CYCLE.SYS' cycle.sys
#include <cstdio>

#include "remote/file_receive.h"
#include "remote/file_transfer.h"
#include "session.h"

int main(int argc, char** argv) {
    const char* program = "fetch-file";
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REMOTE-FILE LOCAL-FILE\n", program);
        return 2;
    }
    if (example_open(program, "FILESYS") != kLinkOk) return 1;

    // 0: an existing local file is never replaced (34). On any failure the local file is as
    // it was before.
    const std::uint16_t overwrite = 0;
    std::uint16_t result = cmd_receive_file(argv[1], argv[2], overwrite, kCmdTransferBinary);
    if (result != kLinkOk) example_report(program, argv[1], result);
    example_close(result);
    return result == kLinkOk ? 0 : 1;
}
