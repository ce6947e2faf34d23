// SPDX-License-Identifier: Apache-2.0
// The keyboard checks that let the user break off a wait or a long transfer. While only the
// stop keys count (a feed that must not end on a stray key), every other key is read and
// dropped as it comes, so that no wait ends on it.
#include "platform/keyboard.h"
#include "link/link.h"

namespace {

constexpr int kKeyEscape = 27;
constexpr int kKeyCtrlC = 3;

bool stop_keys_only = false;
int held_stop_key = 0;  // a stop key found while the others were dropped, not yet read

bool is_stop_key(int key) {
    return key == kKeyEscape || key == kKeyCtrlC;
}

}  // namespace

bool link_set_stop_keys_only(bool on) {
    bool before = stop_keys_only;
    stop_keys_only = on;
    return before;
}

int link_key_waiting() {
    if (held_stop_key != 0) return 1;
    if (!stop_keys_only) return plat_key_waiting() ? 1 : 0;
    while (held_stop_key == 0 && plat_key_waiting()) {
        if (is_stop_key(plat_read_key())) held_stop_key = kKeyEscape;
    }
    return held_stop_key != 0 ? 1 : 0;
}

int link_read_key() {
    if (!link_key_waiting()) return 0;
    if (held_stop_key == 0) return plat_read_key();
    int key = held_stop_key;
    held_stop_key = 0;
    return key;
}
