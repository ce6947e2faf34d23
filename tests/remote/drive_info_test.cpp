// SPDX-License-Identifier: Apache-2.0
// The PC's drive information as a control that asks gets it.
#include "remote/drive_info.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>

#include "link/errors.h"
#include "tests/remote/served_fixture.h"

namespace {

class ServedDriveInfo : public ServedOnTheLine {};

// Everything but the free bytes, which other programs change as the test runs.
Bytes without_free_bytes(Bytes telegram) {
    if (telegram.size() >= 8) std::fill(telegram.begin() + 4, telegram.begin() + 8, 0);
    return telegram;
}

Bytes pc_drive_info(const std::string& directory) {
    Bytes t = bytes_of("S_DI");
    t.resize(168, 0);
    const char names[] = "RAHSD";
    for (int slot = 0; slot < 5; ++slot) t[8 + 4 * slot] = static_cast<std::uint8_t>(names[slot]);
    const std::uint8_t description[] = {0x23, 0x01, 0x09, 0x09, 0x40};
    std::copy(std::begin(description), std::end(description), t.begin() + 136);
    return concat({t, bytes_of(directory), Bytes{0}});
}

TEST_F(ServedDriveInfo, TheCurrentDirectoryOfTheServedRoot) {
    std::filesystem::create_directories(path("served/NC"));
    ASSERT_EQ(loc_root_change_dir(root, "\\nc"), LocError::Ok);
    EXPECT_EQ(cmd_answer_drive_info(), 0);
    ASSERT_EQ(control.received.size(), 1u);
    EXPECT_EQ(control.received[0].size(), 174u);
    EXPECT_EQ(without_free_bytes(control.received[0]), pc_drive_info("C:\\NC"));
}

// The free bytes of the served drive's file system, big-endian, held at the 32-bit maximum
// above 4 GiB. Other programs change them as the test runs: the field must lie between what
// the file system reported just before and just after, give or take what they wrote.
TEST_F(ServedDriveInfo, FreeBytesOfTheServedDrive) {
    auto free_now = [this] {
        struct statvfs st {};
        EXPECT_EQ(statvfs(path("served").c_str(), &st), 0);
        std::uint64_t bytes = std::uint64_t{st.f_bavail} * st.f_frsize;
        return std::min<std::uint64_t>(bytes, 0xFFFFFFFFu);
    };
    const std::uint64_t before = free_now();
    EXPECT_EQ(cmd_answer_drive_info(), 0);
    const std::uint64_t after = free_now();
    ASSERT_EQ(control.received.size(), 1u);
    const Bytes& t = control.received[0];
    const std::uint64_t field = std::uint64_t{t[4]} << 24 | std::uint64_t{t[5]} << 16 |
                                std::uint64_t{t[6]} << 8 | std::uint64_t{t[7]};
    constexpr std::uint64_t kSlack = 64u << 20;
    EXPECT_GT(field, 0u);
    EXPECT_GE(field + kSlack, std::min(before, after));
    EXPECT_LE(field, std::max(before, after) + kSlack);
}

TEST_F(ServedDriveInfo, NothingOfThePcWithoutAServedRoot) {
    cmd_set_served_root(nullptr);
    EXPECT_EQ(cmd_answer_drive_info(), 0);
    EXPECT_EQ(control.received, (std::vector<Bytes>{pc_drive_info("")}));
}

}  // namespace
