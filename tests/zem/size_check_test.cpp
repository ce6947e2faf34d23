// SPDX-License-Identifier: Apache-2.0
// The byte count against the listing's size: exact for binary, a text between its line bytes
// (one-byte line ends) and those plus one per line end (CR LF).
#include <gtest/gtest.h>

#include "remote/file_transfer.h"
#include "zem/size_check.h"

namespace {

TEST(SizeCheck, BinaryIsExactAndTextLiesWithinItsLineEnds) {
    struct Case {
        std::int64_t size;
        std::uint16_t type;
        std::uint64_t line_bytes;
        std::uint64_t line_ends;
        bool matches;
    };
    const Case cases[] = {
        {10, kCmdTransferBinary, 10, 0, true},       {10, kCmdTransferBinary, 9, 0, false},
        {10, kCmdTransferBinaryOther, 11, 0, false}, {-1, kCmdTransferBinary, 4, 0, true},
        {0, kCmdTransferBinary, 0, 0, true},         {12, kCmdTransferText, 12, 3, true},
        {15, kCmdTransferText, 12, 3, true},         {11, kCmdTransferText, 12, 3, false},
        {16, kCmdTransferText, 12, 3, false},        {5, kCmdTransferText, 5, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zem_size_matches(c.size, c.type, c.line_bytes, c.line_ends), c.matches)
            << c.size << " " << c.type << " " << c.line_bytes << " " << c.line_ends;
    }
}

}  // namespace
