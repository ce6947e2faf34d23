// SPDX-License-Identifier: Apache-2.0
// The beep and the PC's keyboard and DOS queries, which a terminal does not have.
#include "screen/frame.h"
#include "screen/window.h"

void scr_beep() {
    ++scr_frame().bells;
}

int scr_get_break() {
    return 0;
}

int scr_set_break(int) {
    return 0;
}

int scr_alt_only() {
    return 0;
}
