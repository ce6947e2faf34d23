// SPDX-License-Identifier: Apache-2.0
// The line trace: bytes with direction and time, telegrams decoded, the access code masked.
#include "platform/line_trace.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the line trace against a temporary file and reads back what it wrote, line by line. The
// trace functions take no handle, so the mask, the open file and the watcher are state that the
// tests share; the masking test sets the mask, opens, traces, closes and only then reads. The
// fixture gives each test a new empty file and closes the trace afterwards. The other tests cover
// the mode of the file, the errors of a failed open, and the watcher, which is called even with no
// file open.
class LineTrace : public ::testing::Test {
   protected:
    void SetUp() override {
        // mkstemp writes the chosen name over the X's, so this must be a writable array. It leaves
        // an empty file behind, which the trace then opens as an existing one.
        char pattern[] = "/tmp/line_trace_XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = pattern;
    }
    void TearDown() override {
        // Also ends a trace that a failed ASSERT left open, before its file goes.
        plat_trace_close();
        unlink(path_.c_str());
    }
    std::vector<std::string> lines() {
        std::ifstream in(path_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string path_;
};

TEST_F(LineTrace, BytesAndTelegramsWithTheAccessCodeMasked) {
    plat_trace_mask("40219");
    int error = 0;
    ASSERT_TRUE(plat_trace_open(path_.c_str(), &error));
    const std::uint8_t enq[] = {0x05};
    const std::uint8_t ready[] = {0x10, 0x30};
    // An attribute change: the name, the selector bytes, and the access code twice over.
    const std::uint8_t telegram[] = {'C', '_', 'F', 'A', 'A', 0,   '4', '0', '2',
                                     '1', '9', 0,   '4', '0', '2', '1', '9'};
    plat_trace_bytes(PlatTraceDirection::kSent, enq, sizeof enq);
    plat_trace_bytes(PlatTraceDirection::kReceived, ready, sizeof ready);
    plat_trace_telegram(PlatTraceDirection::kSent, telegram, sizeof telegram);
    // The same 17 bytes again, as raw bytes: now every byte is spaced hex, while the telegram line
    // spells the first four as text and runs the rest together. The second code ends with the
    // array, with no 0 after it, and must be masked all the same.
    plat_trace_bytes(PlatTraceDirection::kSent, telegram, sizeof telegram);
    plat_trace_close();

    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 4u);
    // Each line: the time in seconds, the direction, what went.
    EXPECT_EQ(got[0].substr(11), "PC>CTL 05");
    EXPECT_EQ(got[1].substr(11), "CTL>PC 10 30");
    EXPECT_EQ(got[2].substr(11), "PC>CTL telegram C_FA 41002a2a2a2a2a002a2a2a2a2a");
    EXPECT_EQ(got[3].substr(11), "PC>CTL 43 5f 46 41 41 00 2a 2a 2a 2a 2a 00 2a 2a 2a 2a 2a");
    // The time fills the first ten characters and a space follows, hence substr(11) above. Only
    // its order is checked, as its value depends on the clock.
    double t0 = std::stod(got[0].substr(0, 10));
    double t3 = std::stod(got[3].substr(0, 10));
    EXPECT_GE(t0, 0.0);
    EXPECT_GE(t3, t0);
    for (const std::string& line : got) {
        // The code could show as spaced hex or as plain text; its unspaced hex is ruled out by the
        // exact comparison of got[2].
        EXPECT_EQ(line.find("34 30 32 31 39"), std::string::npos) << line;
        EXPECT_EQ(line.find("40219"), std::string::npos) << line;
    }
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);  // the file is the user's alone
}

// The trace is the user's alone: a file that was readable by others becomes 0600, and a
// symbolic link is refused, leaving what it points at untouched.
TEST_F(LineTrace, FileIsTheUsersAloneAndNoLinkIsFollowed) {
    // mkstemp made the file 0600, so it is loosened first; otherwise the check below would pass
    // even if the open left the mode alone.
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    int error = 0;
    ASSERT_TRUE(plat_trace_open(path_.c_str(), &error));
    plat_trace_close();
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::ofstream(path_) << "keep";
    // With 0644 on the file behind the link, a mode change made through the link would show at the
    // end, as a truncation would show in the content.
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    const std::string link = path_ + ".link";
    ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
    EXPECT_FALSE(plat_trace_open(link.c_str(), &error));
    EXPECT_EQ(error, ELOOP);
    EXPECT_FALSE(plat_trace_enabled());
    unlink(link.c_str());
    std::ifstream in(path_);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep");
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(LineTrace, NothingIsWrittenWhileNoTraceIsOpen) {
    const std::uint8_t enq[] = {0x05};
    plat_trace_bytes(PlatTraceDirection::kSent, enq, 1);
    EXPECT_FALSE(plat_trace_enabled());
    EXPECT_TRUE(lines().empty());
    int error = 0;
    EXPECT_FALSE(plat_trace_open("/nonexistent/dir/trace", &error));
    EXPECT_EQ(error, ENOENT);
}

// The watcher below captures nothing, so what it sees has to go into a variable outside the test.
std::vector<std::string> watched;

TEST_F(LineTrace, WatcherSeesMnemonicAndLengthWithOrWithoutATraceFile) {
    watched.clear();
    plat_trace_set_watcher([](PlatTraceDirection direction, const char* mnemonic,
                              std::size_t mnemonic_length, std::size_t length) {
        watched.push_back(std::string(direction == PlatTraceDirection::kSent ? ">" : "<") +
                          std::string(mnemonic, mnemonic_length) + " " + std::to_string(length));
    });
    const std::uint8_t attribute[] = {'C', '_', 'F', 'A', 3, 0, 'A', 0, '4', '0', '2', '1', '9', 0};
    const std::uint8_t ok[] = {'T', '_', 'O', 'K'};
    const std::uint8_t short_one[] = {'T', '_'};
    plat_trace_telegram(PlatTraceDirection::kSent, attribute, sizeof attribute);
    plat_trace_telegram(PlatTraceDirection::kReceived, ok, sizeof ok);
    plat_trace_telegram(PlatTraceDirection::kReceived, short_one, sizeof short_one);
    plat_trace_set_watcher(nullptr);
    // With the watcher removed, this telegram must add no fourth entry to the list.
    plat_trace_telegram(PlatTraceDirection::kReceived, ok, sizeof ok);
    EXPECT_EQ(watched, (std::vector<std::string>{">C_FA 14", "<T_OK 4", "<T_ 2"}));
    EXPECT_TRUE(lines().empty());  // no trace file was open
}

}  // namespace
