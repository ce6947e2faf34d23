// SPDX-License-Identifier: Apache-2.0
// The example programs of examples/lib/ against the simulated control: what they print, their
// exit codes, what they leave on either side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tool_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs each example program to its end and judges it from outside: exit code, the two output
// streams, files in work_ and the simulator's telegram log. A test puts files on the control's
// side through root_, calls start_sim(), then run(), which needs the running simulator for its
// device name. local() reads back what a program left behind.
class Example : public ToolAgainstSim {
   protected:
    // Runs the example `program` with `args`, COM1 the simulator.
    ToolResult run(const std::string& program, std::vector<std::string> args) {
        program_ = program;
        return run_to_end(tool_options(std::move(args), {{"ZEM_COM1", sim_->device()}}));
    }
    std::string local(const std::string& name) const {
        // Binary mode keeps zero bytes and CR LF comparable. A file that is missing reads as an
        // empty string, just like an empty one.
        std::ifstream in(work_ / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

TEST_F(Example, ListDirectoryShowsEachFileAndTheTotal) {
    root_.add_file("NC:A.H", "0123456789");
    // The length is given because the first byte is zero: from the literal alone the string would
    // be empty.
    root_.add_file("NC:PART1.NC", "G01");
    start_sim();
    ToolResult r = run("list-directory", {"NC:\\"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "A.H                          10\n"
              "PART1.NC                      3\n"
              "2 files, 13 bytes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mnemonics_of(pc_telegrams()),
              (std::vector<std::string>{"A_LG", "C_DC", "R_DR", "T_OK", "T_OK", "A_LO"}));

    ToolResult missing = run("list-directory", {"NC:\\NONE"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "list-directory: listing failed: Changing directory or drive not possible (47)\n");
}

TEST_F(Example, FetchFileKeepsEveryByteAndNeverReplacesALocalFile) {
    const std::string bytes("\x00\x10\x1A\xFF\r\nend", 8);
    root_.add_file("PLC:CYCLE.SYS", bytes);
    start_sim();
    ToolResult r = run("fetch-file", {"PLC:\\CYCLE.SYS", "cycle.sys"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(local("cycle.sys"), bytes);
    EXPECT_EQ(r.out + r.err, "");

    // Different contents from the first fetch, since a replaced file would otherwise look the same
    // as a kept one.
    write_local("cycle.sys", "mine");
    ToolResult again = run("fetch-file", {"PLC:\\CYCLE.SYS", "cycle.sys"});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "fetch-file: PLC:\\CYCLE.SYS: File/Dir already exists (34)\n");
    EXPECT_EQ(local("cycle.sys"), "mine");
}

TEST_F(Example, FeedProgramSendsEveryLineThroughASmallBuffer) {
    const std::string capture = (work_ / "capture.txt").string();
    // A buffer of 3 cannot take the ten lines at once, so the run depends on the draining. The
    // capture goes into work_, where local() can read it.
    start_sim({"--dnc-buffer", "3", "--dnc-drain-ms", "5", "--dnc-capture", capture});
    std::string program;
    for (int i = 1; i <= 10; ++i)
        program += "N" + std::to_string(i * 10) + " G01 X" + std::to_string(i) + "\n";
    write_local("PART1.NC", program);
    ToolResult r = run("feed-program", {"PART1.NC"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The count is one byte a line above the file's size: nine lines of 11 bytes and one of 13
    // make 112, so 122 is printed.
    EXPECT_EQ(r.out, "10 lines, " + std::to_string(program.size() + 10) + " bytes\n");
    EXPECT_EQ(local("capture.txt"), program);
    EXPECT_EQ(pc_mnemonics().back(), "A_LO");
}

TEST_F(Example, UsageAndAControlThatCannotBeReached) {
    start_sim();
    ToolResult usage = run("fetch-file", {"ONLY-ONE"});
    EXPECT_EQ(usage.code, 2);
    EXPECT_EQ(usage.err, "usage: fetch-file REMOTE-FILE LOCAL-FILE\n");

    program_ = "list-directory";
    // Not through run(), which would point COM1 at the simulator.
    ToolResult nowhere = run_to_end(tool_options({}, {{"ZEM_COM1", "/nonexistent/zem-port"}}));
    EXPECT_EQ(nowhere.code, 1);
    EXPECT_EQ(nowhere.err,
              "list-directory: cannot reach the control: Interface cannot be activated (14)\n");
    // The simulator was up throughout, so an empty log shows that neither run sent it a telegram.
    EXPECT_TRUE(sim().telegram_lines().empty());
}

}  // namespace
