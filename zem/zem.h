// zem: one command-line tool for the remote operations on a ZEM control over a serial line:
// listings, file transfer and management, a backup of the whole control, screen dumps, NC
// program feeds, serving a PC folder to the control, and the control's state and messages.
#pragma once

#include "zem_version.h"

// The tool's name and version, as --version shows them.
constexpr char kZemVersionLine[] = "zem " ZEM_VERSION " - ZEM serial tools";

// Exit codes: done; the operation failed; the command line could not be used.
constexpr int kZemExitOk = 0;
constexpr int kZemExitFailed = 1;
constexpr int kZemExitUsage = 2;

// Runs the tool with the program's arguments and returns its exit code.
int zem_main(int argc, char** argv);
