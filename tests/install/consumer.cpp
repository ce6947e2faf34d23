// Uses the installed library as another program would: a remote operation on a port that was
// never opened fails with the link's "Interface not ready", and its text comes from the
// library's table. Exit code 0 only when both are what the library promises.
#include <cstdio>
#include <cstring>

#include "link/errors.h"
#include "remote/access.h"

int main() {
    std::uint16_t result = cmd_login("FILESYS");
    const char* text = link_error_message(result);
    std::printf("cmd_login without a connection: %u (%s)\n", result, text ? text : "?");
    return result == kLinkNotReady && text && std::strcmp(text, "Interface not ready") == 0 ? 0 : 1;
}
