// SPDX-License-Identifier: Apache-2.0
// zem's command line, parsed with CLI11: the common options (before or after the command),
// the commands with their own options and arguments, --help on every level and --version.
#pragma once

#include <memory>
#include <vector>

#include "zem/commands.h"
#include "zem/run.h"

struct ZemInvocation {
    ZemCommon common;
    const ZemCommandEntry* entry = nullptr;             // the command given
    ZemCommand* command = nullptr;                      // its options, read from the command line
    std::vector<std::unique_ptr<ZemCommand>> commands;  // every command's, for the parse
};

enum class ZemParsed {
    kRun,    // `invocation` holds the command to run
    kShown,  // help or the version was printed on standard output: exit code 0
    kUsage,  // the command line cannot be used; the reason and a short usage line are on
             // standard error: exit code 2
};

// Reads the arguments (argv[0] is the program) into `invocation`. Errors: kUsage as said.
ZemParsed zem_parse_command_line(int argc, char** argv, ZemInvocation& invocation);

// Prints a command's short usage line on standard error (after a usage error found later).
void zem_show_usage(const char* command);
