// SPDX-License-Identifier: Apache-2.0
// The example erase command file of the usage text, as a file holds it.
#pragma once

inline constexpr char kUsageExampleFile[] =
    "; Erase Command File\n"
    "; Other comments...\n"
    "*Following file should be deleted, if you upgrade from\n"
    "*315 902 Software Versions\n"
    "*(Reason: file format changed\n"
    "PLC:CYCLE.SYS\n"
    ";The following file will always be erased (switch Y)!\n"
    "PLC:SOFTKEYS.SYS         Y\n";
