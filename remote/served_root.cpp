// SPDX-License-Identifier: Apache-2.0
#include "remote/served_root.h"

namespace {
// The one root shared by all answers; the setter neither copies nor frees it.
LocRoot* served_root = nullptr;
}

void cmd_set_served_root(LocRoot* root) {
    served_root = root;
}

LocRoot* cmd_served_root() {
    return served_root;
}
