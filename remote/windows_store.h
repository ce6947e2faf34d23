// SPDX-License-Identifier: Apache-2.0
// The window store's lookup for the requests that change what they find; the application
// reads through the const accessors of remote/windows.h.
#pragma once

#include <cstdint>

#include "remote/windows.h"

// The first window of the current list with `number`, or null.
CtrlWindow* win_find_node(std::uint8_t number);
