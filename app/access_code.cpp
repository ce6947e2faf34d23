#include "app/access_code.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool app_read_access_code(char* code) {
    const char* value = std::getenv(kAppAccessCodeVariable);
    if (!value || !*value) {
        std::printf(
            "Error: no access code: set the environment variable %s to the control's "
            "access code\n",
            kAppAccessCodeVariable);
        return false;
    }
    if (std::strlen(value) >= kAppAccessCodeSize) {
        std::printf("Error: the access code in %s is longer than %zu characters\n",
                    kAppAccessCodeVariable, kAppAccessCodeSize - 1);
        return false;
    }
    std::strcpy(code, value);
    return true;
}
