#include "app/console.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The host names the device behind each open descriptor in /proc/self/fd. Terminals are the
// character devices under these prefixes; pipes, regular files and /dev/null are not. When
// the name cannot be read the stream counts as no terminal, which only means that the screen
// is not cleared and no key is awaited.
bool names_a_terminal(const char* descriptor_link) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(descriptor_link, error).string();
    if (error) return false;
    for (const char* prefix : {"/dev/pts/", "/dev/tty", "/dev/console"}) {
        if (target.starts_with(prefix)) return true;
    }
    return false;
}

// ANSI: cursor home, erase the whole screen.
constexpr char kClearScreen[] = "\x1b[H\x1b[2J";

}  // namespace

bool app_stdin_is_terminal() {
    return names_a_terminal("/proc/self/fd/0");
}

bool app_stdout_is_terminal() {
    return names_a_terminal("/proc/self/fd/1");
}

void app_clear_screen() {
    if (app_stdout_is_terminal()) std::fputs(kClearScreen, stdout);
}
