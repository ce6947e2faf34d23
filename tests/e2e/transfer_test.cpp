// SPDX-License-Identifier: Apache-2.0
// File transfer both ways against the simulated control over a pseudo-terminal: binary and
// text round trips, what a fetch leaves when it is refused, cut, broken off or the disk is
// full, and the PC serving the control's own R_FL and C_FL from a served root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "link/errors.h"
#include "link/link.h"
#include "local/root.h"
#include "platform/fake_keyboard.h"
#include "remote/access.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "remote/request.h"
#include "remote/served_root.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;

// 600 bytes: every byte value twice, a run of DLE bytes, a lone Ctrl-Z, and filler.
std::string binary_sample() {
    std::string data;
    for (int round = 0; round < 2; ++round) {
        for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
    }
    data += std::string(16, '\x10');
    data += "A\032B";
    while (data.size() < 600) data += static_cast<char>(data.size() * 7);
    return data;
}

class Transfer : public scratch::ScratchDir {
   protected:
    void start(std::vector<std::string> args = {}) {
        sim.emplace(args, root.path());
        link.emplace(*sim);
        ASSERT_TRUE(link->opened());
        ASSERT_EQ(cmd_login("FILE"), 0);
    }
    void TearDown() override {
        link.reset();
        if (sim) sim->stop();
        cmd_text_line_ends = CmdLineEnds::Lf;
        cmd_options = 0;
        cmd_set_served_root(nullptr);
        scratch::ScratchDir::TearDown();
    }

    // The data sizes of the S_FL telegrams that went `direction` ("PC>CTL" or "CTL>PC").
    std::vector<int> data_sizes(const std::string& direction) const {
        std::vector<int> sizes;
        const std::string head = direction + " S_FL ";
        for (const std::string& line : sim->log_lines()) {
            if (line.rfind(head, 0) == 0) sizes.push_back(std::stoi(line.substr(head.size())));
        }
        return sizes;
    }
    // Waits until `count` lines of the log begin with `prefix`.
    bool wait_for_lines(const std::string& prefix, std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t seen = 0;
            for (const std::string& line : sim->log_lines()) seen += line.rfind(prefix, 0) == 0;
            if (seen >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Every entry of the scratch directory, hidden ones (a temporary file) included.
    std::vector<std::string> local_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(base_)) {
            names.push_back(fs::relative(e.path(), base_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    SimRoot root;
    std::optional<SimControl> sim;
    std::optional<SimLink> link;
    ScopedFakeKeyboard keys;  // no key ends a wait for a reply, unless a test presses one
};

TEST_F(Transfer, BinaryRoundTripKeepsEveryByte) {
    const std::string data = binary_sample();
    write("out.bin", data);
    root.add_directory("NC:");
    start();
    ASSERT_EQ(cmd_send_file("out.bin", "nc:b.bin", kCmdTransferBinary), 0);
    ASSERT_TRUE(sim->wait_for_line("SERIES S_FL received 3 telegrams (600 bytes), T_FD", kWaitMs));
    EXPECT_EQ(data_sizes("PC>CTL"), (std::vector<int>{252, 252, 96}));
    EXPECT_TRUE(root.wait_for_content("NC:B.BIN", data, kWaitMs));

    ASSERT_EQ(cmd_receive_file("NC:B.BIN", "back.bin", 0, kCmdTransferBinaryOther), 0);
    EXPECT_EQ(read("back.bin"), data);
    EXPECT_EQ(data_sizes("CTL>PC"), (std::vector<int>{252, 252, 96}));
    EXPECT_EQ(local_entries(), (std::vector<std::string>{"back.bin", "out.bin"}));
}

// Lines split over telegrams and empty telegrams reach the file whole; a 300-character line
// goes out as 251 and 49 characters with one zero byte; LF and CR LF files are sent alike.
TEST_F(Transfer, TextBothWaysWithSplitLinesAndEitherLineEnd) {
    const std::string long_line(300, 'L');
    write("lf.h", "N10 G0\n\n" + long_line + "\nLAST");
    write("crlf.h", "N10 G0\r\n\r\n" + long_line + "\r\nLAST\032after the end");
    root.add_directory("NC:");
    start({"--file-piece", "7", "--file-empty", "2"});

    ASSERT_EQ(cmd_send_text_file("lf.h", "NC:LF.H"), 0);
    ASSERT_TRUE(wait_for_lines("SERIES S_FL received 5 telegrams", 1));
    const std::vector<int> sizes = data_sizes("PC>CTL");
    EXPECT_EQ(sizes, (std::vector<int>{7, 1, 251, 50, 4}));
    ASSERT_EQ(cmd_send_text_file("crlf.h", "NC:CRLF.H"), 0);
    ASSERT_TRUE(wait_for_lines("SERIES S_FL received 5 telegrams", 2));
    std::vector<int> both = data_sizes("PC>CTL");
    EXPECT_EQ(std::vector<int>(both.begin() + 5, both.end()), sizes);
    const std::string text = "N10 G0\n\n" + long_line + "\nLAST";
    EXPECT_TRUE(root.wait_for_content("NC:LF.H", text, kWaitMs)) << root.content("NC:LF.H");
    EXPECT_TRUE(root.wait_for_content("NC:CRLF.H", text, kWaitMs)) << root.content("NC:CRLF.H");

    // Back in pieces of 7 with an empty S_FL after every two.
    ASSERT_EQ(cmd_receive_text_file("NC:LF.H", "back.h", 0), 0);
    EXPECT_EQ(read("back.h"), text);
    cmd_text_line_ends = CmdLineEnds::CrLf;
    ASSERT_EQ(cmd_receive_file("NC:LF.H", "back2.h", 0, kCmdTransferText), 0);
    EXPECT_EQ(read("back2.h"), "N10 G0\r\n\r\n" + long_line + "\r\nLAST");
    // 313 bytes in 45 pieces of 7, with an empty S_FL after every second: 22 a fetch.
    std::vector<int> fetched = data_sizes("CTL>PC");
    EXPECT_EQ(fetched.size(), 2u * (45 + 22));
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), 0), 2 * 22);
}

TEST_F(Transfer, RefusedFetchLeavesTheOldFileAsItWas) {
    root.add_file("NC:A.H", "new");
    write("a.h", "old contents");
    start();
    EXPECT_EQ(cmd_receive_text_file("NC:MISSING.H", "a.h", 1), kCtlNoSuchFile);
    EXPECT_EQ(cmd_receive_text_file("NC:A.H", "a.h", 0), kCtlExists);
    EXPECT_EQ(read("a.h"), "old contents");
    EXPECT_EQ(local_entries(), std::vector<std::string>{"a.h"});

    EXPECT_EQ(cmd_receive_text_file("NC:A.H", "a.h", 1), 0);
    EXPECT_EQ(read("a.h"), "new");
}

// The control stops answering in the middle of the series (it is ended): the fetch reports the
// line's failure and the file that was there stays.
TEST_F(Transfer, FetchCutInTheMiddleLeavesTheOldFileAsItWas) {
    root.add_file("NC:BIG.BIN", std::string(40 * 252, 'n'));
    write("big.bin", "old contents");
    start({"--pace", "--baud", "9600"});
    std::thread cut([this] {
        if (wait_for_lines("PC>CTL T_OK", 3)) sim->stop();
    });
    std::uint16_t result = cmd_receive_file("NC:BIG.BIN", "big.bin", 1, kCmdTransferBinary);
    cut.join();
    EXPECT_EQ(result, kLinkNotReady);
    EXPECT_EQ(read("big.bin"), "old contents");
    EXPECT_EQ(local_entries(), std::vector<std::string>{"big.bin"});
}

// A file size limit stands for a full disk: the write fails while the series runs.
TEST_F(Transfer, WriteFailureBreaksTheSeriesOffAndLeavesNoFile) {
    root.add_file("NC:BIG.BIN", std::string(20 * 252, 'n'));
    start();
    struct sigaction ignore {};
    struct sigaction old_action {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::uint16_t result = cmd_receive_file("NC:BIG.BIN", "big.bin", 0, kCmdTransferBinary);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);

    EXPECT_EQ(result, kPcCannotStore);
    EXPECT_TRUE(
        sim->wait_for_line("SERIES S_FL broken off with T_BD 101 after 4 telegrams", kWaitMs));
    EXPECT_TRUE(local_entries().empty());
}

TEST_F(Transfer, EscapeBreaksEitherDirectionOff) {
    root.add_file("NC:BIG.BIN", std::string(10 * 252, 'n'));
    root.add_file("NC:KEEP.BIN", "kept");
    write("out.bin", std::string(10 * 252, 'o'));
    start();
    keys->press(27);
    EXPECT_EQ(cmd_receive_file("NC:BIG.BIN", "big.bin", 0, kCmdTransferBinary),
              kPcTransmissionBroken);
    EXPECT_TRUE(
        sim->wait_for_line("SERIES S_FL broken off with T_BD 111 after 1 telegram", kWaitMs));
    EXPECT_EQ(local_entries(), std::vector<std::string>{"out.bin"});

    keys->press(27);
    EXPECT_EQ(cmd_send_file("out.bin", "NC:KEEP.BIN", kCmdTransferBinary), kPcTransmissionBroken);
    EXPECT_TRUE(sim->wait_for_line(
        "SERIES S_FL broken off with T_BD 111 after 1 telegram, their data dropped", kWaitMs));
    EXPECT_EQ(root.content("NC:KEEP.BIN"), "kept");
}

// The PC serving the control: the control asks for a text and a binary file and pushes one,
// all within the served root; names that lead out of it are refused and touch nothing.
TEST_F(Transfer, ControlsOwnRequestsServedFromTheServedRoot) {
    write("served/NC/P1.H", "G1 X10\r\nM30\r\n");
    write("served/NC/B.BIN", binary_sample());
    write("outside.txt", "secret");
    fs::create_symlink(path("outside.txt"), path("served/NC/LINK.H"));
    write("play/p2.lines", std::string("N1\0N2\0", 6));
    write("play/script.txt",
          "wait-for A_LG\n"
          "request-file \"\\NC\\P1.H\" got1.txt\n"
          "request-file \"nc\\b.bin\" got2.bin 1\n"
          "push-file \"\\NC\\P2.H\" p2.lines 3\n"
          "send R_FL \"\\..\\outside.txt\"\n"
          "expect T_ER 32\n"
          "send R_FL \"\\NC\\LINK.H\"\n"
          "expect T_ER 32\n"
          "send C_FL \"\\..\\evil.txt\"\n"
          "expect T_ER 33\n"
          "send C_FL \"\\NC\\LINK.H\"\n"
          "expect T_ER 33\n");
    LocRoot served;
    ASSERT_EQ(loc_root_serve(served, 'C', path("served").c_str()), LocError::Ok);
    cmd_set_served_root(&served);
    start({"--script", path("play/script.txt").string()});

    // The application's loop: each request of the control to its answer operation.
    std::vector<std::uint16_t> results;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sim->wait_for_line("SCRIPT done", 0) && !sim->wait_for_line("SCRIPT mismatch", 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::uint8_t request[kLinkBufferSize] = {};
        std::uint16_t id = 0;
        std::uint16_t length = sizeof request;
        if (link_receive_request(request, id, length) != 0) continue;
        // The name from offset 4 to its zero byte; a type byte may follow.
        const char* name = reinterpret_cast<const char*>(request + 4);
        const std::size_t name_end = 4 + strnlen(name, length - 4);
        ASSERT_LT(name_end, length);
        const bool binary = name_end + 1 < length && request[name_end + 1] != 0;
        if (std::memcmp(request, "R_FL", 4) == 0) {
            results.push_back(binary ? cmd_send_binary_blocks(name, request[name_end + 1])
                                     : cmd_send_text_blocks(name));
        } else if (std::memcmp(request, "C_FL", 4) == 0) {
            results.push_back(cmd_accept_text_file(name));
        }
    }
    EXPECT_TRUE(sim->wait_for_line("SCRIPT done", 0)) << sim->log_lines().back();
    EXPECT_EQ(results, (std::vector<std::uint16_t>{0, 0, 0, 32, 32, 33, 33}));
    EXPECT_EQ(read("play/got1.txt"), std::string("G1 X10\0M30\0", 11));
    EXPECT_EQ(read("play/got2.bin"), binary_sample());
    EXPECT_EQ(read("served/NC/P2.H"), "N1\nN2\n");
    EXPECT_EQ(read("outside.txt"), "secret");
    EXPECT_FALSE(exists("evil.txt"));
    EXPECT_TRUE(fs::is_symlink(path("served/NC/LINK.H")));
}

}  // namespace
