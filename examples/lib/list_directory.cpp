// SPDX-License-Identifier: Apache-2.0
// Lists a directory of the control: one line a file, its name and its size in bytes.
//
//     ZEM_COM1=/dev/ttyUSB0 list-directory 'NC:\'
#include <cstdio>

#include "local/dir_list.h"
#include "remote/directory.h"
#include "remote/file_manage.h"
#include "session.h"

int main(int argc, char** argv) {
    const char* program = "list-directory";
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [DIRECTORY]\n", program);
        return 2;
    }
    if (example_open(program, "FILESYS") != kLinkOk) return 1;

    std::uint16_t result = kLinkOk;
    if (argc == 2) result = cmd_change_directory(argv[1]);
    std::uint16_t count = 0;
    std::uint32_t total = 0;
    if (result == kLinkOk) {
        loc_dir_free(LocDirList::Remote);  // the entries go into the remote list
        result = cmd_read_directory(count, total, false);
    }
    if (result == kLinkOk) {
        for (const DirEntry* e = loc_dir_first(LocDirList::Remote); e; e = e->next) {
            std::printf("%-20s %10lu\n", e->name, static_cast<unsigned long>(e->size));
        }
        std::printf("%u files, %lu bytes\n", count, static_cast<unsigned long>(total));
    } else {
        example_report(program, "listing failed", result);
    }
    loc_dir_free(LocDirList::Remote);
    example_close(result);
    return result == kLinkOk ? 0 : 1;
}
