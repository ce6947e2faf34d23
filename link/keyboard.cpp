// The keyboard checks that let the user break off a wait or a long transfer.
#include "platform/keyboard.h"
#include "link/link.h"

int link_key_waiting() {
    return plat_key_waiting() ? 1 : 0;
}

int link_read_key() {
    if (!link_key_waiting()) return 0;
    return plat_read_key();
}
