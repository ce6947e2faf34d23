// SPDX-License-Identifier: Apache-2.0
// The simulated control's line: the rate check, pacing, reproducible faults, and what it leaves
// behind when it ends.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "tests/sim/raw_pc.h"
#include "tests/support/sim_fixture.h"

namespace {

const Bytes kReady{RawPc::kDle, '0'};

bool has_line_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TEST(SimLine, BytesAtAnotherRateAreIgnored) {
    SimRoot root;
    SimControl sim({"--baud", "19200"}, root.path());
    RawPc pc(sim.device(), B9600);

    pc.write({RawPc::kEnq});
    EXPECT_TRUE(pc.read(2, 300).empty()) << "answered at 9600";
    pc.set_speed(B38400);
    pc.write({RawPc::kEnq});
    EXPECT_TRUE(pc.read(2, 300).empty()) << "answered at 38400";

    pc.set_speed(B19200);
    EXPECT_EQ(pc.transact(telegram("A_LG", {"FILESYS"})), ok_reply());
    EXPECT_TRUE(has_line_starting(sim.log_lines(), "NOTE line set to 9600 baud"));
    EXPECT_EQ(sim.telegram_lines().size(), 2u);
}

TEST(SimLine, PaceCarriesBytesAtTheLineRate) {
    SimRoot root;
    SimControl sim({"--baud", "1200", "--pace"}, root.path());
    RawPc pc(sim.device(), B1200);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pc.transact(telegram("A_LG", {"FILESYS"})), ok_reply());
    auto elapsed = std::chrono::steady_clock::now() - start;
    // 23 bytes from the PC and 15 from the control, 10 bit times each at 1200 baud.
    EXPECT_GE(elapsed, std::chrono::milliseconds(38 * 10 * 1000 / 1200 - 10));
}

// A short session under faults that cost no waits on the PC's side.
std::vector<std::string> faulty_session(const std::string& seed) {
    SimRoot root;
    for (const char* name : {"PLC:A.NC", "PLC:B.NC", "PLC:C.NC"}) root.add_file(name);
    SimControl sim({"--fault", "nak=0.3,conflict=0.5,delay=0.3:5ms", "--seed", seed}, root.path());
    RawPc pc(sim.device());
    EXPECT_EQ(pc.transact(telegram("A_LG", {"FILESYS"})), ok_reply());
    for (const char* name : {"PLC:A.NC", "PLC:B.NC", "PLC:C.NC", "PLC:D.NC"}) {
        pc.transact(telegram("C_FD", {name}));
    }
    EXPECT_EQ(pc.transact(telegram("A_LO")), ok_reply());
    // Every unsolicited telegram the PC got was the control's status report.
    for (const Bytes& t : pc.unsolicited) EXPECT_EQ(t, Bytes({'M', '_', 'S', 'C', 0, 0, 0, 0}));
    EXPECT_FALSE(root.exists("PLC:A.NC"));
    return sim.log_lines();
}

TEST(SimLine, FaultsRepeatWithTheSeed) {
    std::vector<std::string> first = faulty_session("7");
    std::vector<std::string> again = faulty_session("7");
    std::vector<std::string> other = faulty_session("8");
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    for (const char* kind : {"FAULT nak", "FAULT conflict", "FAULT delay 5ms"}) {
        EXPECT_TRUE(has_line_starting(first, kind) || has_line_starting(other, kind)) << kind;
    }
}

TEST(SimLine, LinkAndDeviceGoneAfterTheEnd) {
    SimRoot root;
    std::string link = root.path() + "/com1";
    {
        SimControl sim({"--link", link}, root.path());
        char target[256] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), sim.device());
        EXPECT_EQ(sim.stop(), 0);
        struct stat st {};
        EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link left behind after SIGTERM";
    }
    // With --once it ends by itself once the PC has logged out and closed the line.
    SimControl sim({"--once", "--link", link}, root.path());
    std::string device = sim.device();
    // Tests that run beside this one may be given the freed pseudo-terminal's number at once;
    // a node made anew has another creation time.
    struct stat made {};
    ASSERT_EQ(::stat(device.c_str(), &made), 0);
    {
        RawPc pc(link);
        EXPECT_EQ(pc.transact(telegram("A_LG", {"FILESYS"})), ok_reply());
        EXPECT_EQ(pc.transact(telegram("A_LO")), ok_reply());
        EXPECT_EQ(sim.wait_exit(200), -1) << "ended before the PC closed the line";
    }
    EXPECT_EQ(sim.wait_exit(2000), 0);
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link left behind after --once";
    const bool same_node = ::stat(device.c_str(), &st) == 0 &&
                           st.st_ctim.tv_sec == made.st_ctim.tv_sec &&
                           st.st_ctim.tv_nsec == made.st_ctim.tv_nsec;
    EXPECT_FALSE(same_node) << "pseudo-terminal left behind";
}

}  // namespace
