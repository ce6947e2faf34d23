// SPDX-License-Identifier: Apache-2.0
#include "app/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/console.h"
#include "platform/keyboard.h"

char app_command_file[kAppNameFieldSize];
char app_command_file_given[kAppNameFieldSize];
char app_port_name[kAppPortFieldSize] = "COM1";
std::int32_t app_baud = 0;
std::int16_t app_irq = 0;

namespace {

constexpr char kDefaultPort[] = "COM1";
constexpr std::size_t kPortNameLength = kAppPortFieldSize - 1;

// The usage text, line by line, exactly as the tool has always shown it.
constexpr const char* kUsageLines[] = {
    "Program call Veldwipe.EXE V1.00:\n",
    "VELDWIPE <erase command file> [B<baudrate>] [P<port>] [I<irq>]\n\n",
    "<file name>:  name of plc main file or .KRQ transfer project file\n",
    "<baudrate> :  9600, 19200, 38400 .. (default: autoselect)\n",
    "<port>     :  COM1 .. COM4 (default: COM1)\n",
    "<irq>      :  Port interrupt (default: COM1:4, COM2:3, COM3:4, COM4:3)\n",
    "Example  :  VELDWIPE DELLIST.ERA PCOM2\n",
    "Example of an erase command file:\n\n",
    "; Erase Command File\n",
    "; Other comments...\n",
    "*Following file should be deleted, if you upgrade from\n",
    "*315 902 Software Versions\n",
    "*(Reason: file format changed\n",
    "PLC:CYCLE.SYS\n",
    ";The following file will always be erased (switch Y)!\n",
    "PLC:SOFTKEYS.SYS         Y\n\n",
    "Note: Lines beginning with asterisk (*) are displayed\n\n",
    "Press any key to continue\n",
};

void upper_case(char* text) {
    for (; *text; ++text) {
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
    }
}

// The number after an argument's letter, as the standard string-to-long conversion reads it
// (blanks, sign, digits up to the first non-digit, 0 when there are none), held to the range
// of a 32-bit long so that a huge number is never wrapped into a small one.
std::int32_t number_after_letter(const char* argument) {
    long value = std::strtol(argument + 1, nullptr, 10);
    constexpr long kMax = std::numeric_limits<std::int32_t>::max();
    constexpr long kMin = std::numeric_limits<std::int32_t>::min();
    if (value > kMax) return static_cast<std::int32_t>(kMax);
    if (value < kMin) return static_cast<std::int32_t>(kMin);
    return static_cast<std::int32_t>(value);
}

bool asks_for_help(const char* upper_argument) {
    return upper_argument[0] == '?' || std::strcmp(upper_argument, "-H") == 0 ||
           std::strcmp(upper_argument, "/H") == 0;
}

// Applies one optional argument; false when it is not one the tool knows. Arguments count
// without regard to case: the letter is compared upper-cased, the port name is upper-cased,
// and the digits of a number have no case.
bool apply_option(const char* argument) {
    switch (std::toupper(static_cast<unsigned char>(argument[0]))) {
        case 'B':
            app_baud = number_after_letter(argument);
            return true;
        case 'I': {
            std::int32_t irq = number_after_letter(argument);
            if (irq < kAppIrqMin || irq > kAppIrqMax) return false;
            app_irq = static_cast<std::int16_t>(irq);
            return true;
        }
        case 'P':
            std::memset(app_port_name, 0, sizeof app_port_name);
            std::strncpy(app_port_name, argument + 1, kPortNameLength);
            upper_case(app_port_name);
            return true;
        default:
            return false;
    }
}

}  // namespace

AppInfoRequest app_info_request(int argc, const char* const* argv) {
    if (argc < 2) return AppInfoRequest::kNone;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        return AppInfoRequest::kHelp;
    }
    if (std::strcmp(argv[1], "--version") == 0) return AppInfoRequest::kVersion;
    return AppInfoRequest::kNone;
}

void app_reset_command_line() {
    std::memset(app_command_file, 0, sizeof app_command_file);
    std::memset(app_command_file_given, 0, sizeof app_command_file_given);
    std::memset(app_port_name, 0, sizeof app_port_name);
    std::memcpy(app_port_name, kDefaultPort, sizeof kDefaultPort);
    app_baud = 0;
    app_irq = 0;
}

bool app_parse_command_line(int argc, const char* const* argv) {
    if (argc < 2) return false;

    // A name longer than its field is never cut into the name of another file.
    if (std::strlen(argv[1]) >= kAppNameFieldSize) return false;
    std::strcpy(app_command_file_given, argv[1]);
    std::strcpy(app_command_file, argv[1]);
    upper_case(app_command_file);
    if (asks_for_help(app_command_file)) return false;

    for (int i = 2; i < argc; ++i) {
        if (!apply_option(argv[i])) return false;
    }
    return true;
}

void app_show_usage() {
    app_clear_screen();
    for (const char* line : kUsageLines) std::fputs(line, stdout);
    std::fflush(stdout);
    // A terminal waits for its key. Any other input gives its next byte if one is already
    // there and never holds the tool up.
    if (app_stdin_is_terminal()) {
        plat_wait_key();
    } else if (plat_key_waiting()) {
        plat_read_key();
    }
}
