// SPDX-License-Identifier: Apache-2.0
// zem: one command-line tool for the remote operations on a ZEM control over a serial line:
// listings, file transfer and management, a backup of the whole control, screen dumps, NC
// program feeds, serving a PC folder to the control, and the control's state and messages.
#pragma once

#include "zem_version.h"

// The tool's name and version, as --version shows them.
constexpr char kZemVersionLine[] = "zem " ZEM_VERSION " - ZEM serial tools";

// Exit codes, for scripts: done; the control refused something (or verify found
// differences); the command line could not be used; the line or the control failed (no
// answer, device gone, line broken: try again later); a local failure (a file that cannot be
// read or written, standard output that cannot be written); partly done (a command of many
// items where some failed); ended by SIGINT or SIGTERM (128 + the signal, as shells say).
constexpr int kZemExitOk = 0;
constexpr int kZemExitFailed = 1;
constexpr int kZemExitUsage = 2;
constexpr int kZemExitLine = 3;
constexpr int kZemExitLocal = 4;
constexpr int kZemExitPartial = 5;
constexpr int kZemExitInterrupted = 130;
constexpr int kZemExitTerminated = 143;

// Runs the tool with the program's arguments and returns its exit code.
int zem_main(int argc, char** argv);
