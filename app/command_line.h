// SPDX-License-Identifier: Apache-2.0
// The erase tool's command line: the erase command file, then optional B<baud rate>, P<port>
// and I<irq> arguments, and the usage text that a command line it cannot use brings up.
#pragma once

#include <cstddef>
#include <cstdint>

// Text fields of the command-line values, terminating zero included.
constexpr std::size_t kAppNameFieldSize = 80;
constexpr std::size_t kAppPortFieldSize = 5;

// IRQ numbers the tool accepts; 0 stands for the port's default line.
constexpr std::int16_t kAppIrqMin = 2;
constexpr std::int16_t kAppIrqMax = 15;

// The values the run uses; app_parse_command_line sets them.
extern char app_command_file[kAppNameFieldSize];        // upper-cased, as the reports show it
extern char app_command_file_given[kAppNameFieldSize];  // as the user typed it
extern char app_port_name[kAppPortFieldSize];           // "COM1" unless P says otherwise
extern std::int32_t app_baud;                           // 0: find the rate automatically
extern std::int16_t app_irq;                            // 0: the port's default line

// What a Unix user types to learn about the tool: "--help" or "-h" (the usage text, exit code
// 0) and "--version" (the title line, exit code 0), as the first argument.
enum class AppInfoRequest { kNone, kHelp, kVersion };
AppInfoRequest app_info_request(int argc, const char* const* argv);

// Puts the command-line values back to their start values.
void app_reset_command_line();

// Reads the arguments (argv[0] is the program) into the values above. Returns false when the
// command line is not usable: no argument, a request for help, an unknown argument, an IRQ
// outside 2 to 15, or a command file name that does not fit its field.
bool app_parse_command_line(int argc, const char* const* argv);

// Clears the screen (on a terminal), prints the usage text and waits for a key; on a
// standard input that is not a terminal, or at end of input, it does not wait.
void app_show_usage();
