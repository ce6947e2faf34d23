// SPDX-License-Identifier: Apache-2.0
// Test failures name a LocError's reason rather than its number.
#pragma once

#include <ostream>

#include "local/errors.h"

inline void PrintTo(LocError error, std::ostream* out) {
    *out << loc_error_text(error);
}
