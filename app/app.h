// SPDX-License-Identifier: Apache-2.0
// The erase tool VELDWIPE: deletes the files that an erase command file lists on a ZEM control
// over a serial line, asking before each one unless the file's switch or an earlier "All"
// answer says otherwise.
#pragma once

#include "zem_version.h"

// The title line: the program, its version and the project's notice (printed without a line
// end).
constexpr char kAppTitle[] =
    "VELDWIPE " ZEM_VERSION_TITLE "  Erase files on a ZEM control - ZEM serial tools";
// What --version prints, as the other tools have it.
constexpr char kAppVersionLine[] = "veldwipe " ZEM_VERSION " - ZEM serial tools";

// Runs the tool with the program's arguments and returns its exit code: 0 after a complete
// run, 1 after the usage text and after any fatal error.
int app_main(int argc, char** argv);
