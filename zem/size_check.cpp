// SPDX-License-Identifier: Apache-2.0
#include "zem/size_check.h"

#include "remote/file_transfer.h"

// Checks a listed size against the bytes moved, exactly for binary; text of 100 bytes with 5 line
// ends accepts 100 to 105.
bool zem_size_matches(std::int64_t size, std::uint16_t type, std::uint64_t line_bytes,
                      std::uint64_t line_ends) {
    // Must come before the cast, which would turn -1 into a huge size.
    if (size < 0) return true;
    const auto listed = static_cast<std::uint64_t>(size);
    if (cmd_transfer_is_binary(type)) return listed == line_bytes;
    return listed >= line_bytes && listed <= line_bytes + line_ends;
}
