// SPDX-License-Identifier: Apache-2.0
// The code page table against the host's own IBM437 converter, and its inverse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/cp437.h"

namespace {

std::string utf8_of(std::uint8_t code) {
    char bytes[kPlatCp437Utf8Max];
    return std::string(bytes, plat_cp437_to_utf8(code, bytes));
}

// iconv (from the C library) converts the upper half byte for byte; the table must agree.
TEST(Cp437, UpperHalfMatchesIconv) {
    char path[] = "/tmp/zem_cp437_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string upper;
    for (int code = 0x80; code <= 0xFF; ++code) {
        upper += static_cast<char>(code);
        upper += '\n';
    }
    ASSERT_EQ(write(fd, upper.data(), upper.size()), static_cast<ssize_t>(upper.size()));
    close(fd);
    std::string command = std::string("iconv -f IBM437 -t UTF-8 ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string converted;
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) converted.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0);
    unlink(path);

    std::string expected;
    for (int code = 0x80; code <= 0xFF; ++code) {
        expected += utf8_of(static_cast<std::uint8_t>(code));
        expected += '\n';
    }
    EXPECT_EQ(converted, expected);
}

TEST(Cp437, ControlCodesShowPcSymbolsAndAsciiStays) {
    EXPECT_EQ(utf8_of(0x00), " ");
    EXPECT_EQ(utf8_of(0x01), "\u263A");
    EXPECT_EQ(utf8_of(0x18), "\u2191");
    EXPECT_EQ(utf8_of(0x19), "\u2193");
    EXPECT_EQ(utf8_of(0x7F), "\u2302");
    for (int c = 0x20; c < 0x7F; ++c)
        EXPECT_EQ(utf8_of(static_cast<std::uint8_t>(c)), std::string(1, static_cast<char>(c)));
}

TEST(Cp437, UpperHalfConvertsBack) {
    for (int code = 0x80; code <= 0xFF; ++code) {
        EXPECT_EQ(plat_cp437_from_unicode(plat_cp437_unicode(static_cast<std::uint8_t>(code))),
                  code);
    }
    EXPECT_EQ(plat_cp437_from_unicode(U'\u20AC'), -1);  // the euro sign is not in the code page
    EXPECT_EQ(plat_cp437_from_unicode(U'A'), -1);       // ASCII is not looked up
}

}  // namespace
