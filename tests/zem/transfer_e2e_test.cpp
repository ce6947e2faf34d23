// SPDX-License-Identifier: Apache-2.0
// File transfer and serving with zem against the simulated control: the bytes that arrive,
// the local files never touched without --force, a transfer stopped with Ctrl-C that leaves
// nothing behind, and the control served from a folder (backup_e2e_test.cpp has the backup).
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/port_settings.h"
#include "tests/support/pty_pair.h"
#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

// Every byte value, runs of DLE (the block procedure doubles it) and a lone Ctrl-Z (a text
// reader would end there).
std::string awkward_bytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    // Runs of odd and even length, 7 and 300, parted by a plain byte: a receiver that pairs DLEs
    // wrongly loses or gains a byte in at least one of them. The whole string is 256 + 7 + 1 + 300
    // + 3 + 256 = 823 bytes.
    bytes += std::string(7, '\x10') + "A" + std::string(300, '\x10');
    // The literal is split because C is a hex digit: written in one piece, \x1aC would be read as
    // a single escape.
    bytes +=
        "B\x1a"
        "C";
    for (int i = 255; i >= 0; --i) bytes += static_cast<char>(i);
    return bytes;
}

TEST_F(ZemTool, PutThenGetKeepsEveryByte) {
    root_.add_directory("NC:");
    start_sim();
    const std::string bytes = awkward_bytes();
    write_local("part.bin", bytes);
    ZemResult put = zem({"put", "part.bin", "NC:\\PART.BIN"});
    ASSERT_EQ(put.code, 0) << put.err;
    EXPECT_EQ(root_.content("NC:PART.BIN"), bytes);

    fs::create_directory(work_ / "back");
    // Given a directory, get names the file after the control's own, PART.BIN.
    ZemResult get = zem({"get", "NC:\\PART.BIN", "back"});  // into a directory
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(read_file(work_ / "back" / "PART.BIN"), bytes);
    EXPECT_EQ(get.out, "");
    EXPECT_EQ(get.err, "");
}

TEST_F(ZemTool, LocalFilesKeepTheirLinuxNamesAndPathsOfAnyLength) {
    root_.add_directory("NC:");
    start_sim();
    // The two directories alone add over 120 characters to the path, and the file names are long,
    // in lower case and hyphenated.
    const fs::path deep = work_ / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before zem opens it.
    std::ofstream(deep / "my-long-program.nc") << "N10 G1\n";
    ZemResult put = zem({"put", (deep / "my-long-program.nc").string(), "NC:\\LONG.NC"});
    EXPECT_EQ(put.code, 0) << put.err;
    EXPECT_EQ(root_.content("NC:LONG.NC"), "N10 G1\n");

    ZemResult get = zem({"get", "NC:\\LONG.NC", (deep / "another-long-name.nc").string()});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(read_file(deep / "another-long-name.nc"), "N10 G1\n");
    // No ".$$D" directory, and nothing else of the fetch left beside the file.
    EXPECT_EQ(local_listing(deep),
              (std::vector<std::string>{"another-long-name.nc", "my-long-program.nc"}));
}

TEST_F(ZemTool, TextTransfersTurnLineEnds) {
    // Mixed line ends, and a last line without one. Both kinds become a single line feed, and none
    // is added after M30.
    root_.add_file("NC:P1.H", "G01 X10\r\nG00\nM30");
    start_sim();
    ZemResult get = zem({"get", "--text", "NC:\\P1.H", "p1.h"});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(read_file(work_ / "p1.h"), "G01 X10\nG00\nM30");

    write_local("p2.h", "N10 G1\r\nN20 G2\n");
    ZemResult put = zem({"put", "-t", "p2.h", "NC:\\"});  // a directory: the file's own name
    // The name is put in upper case on its way, p2.h to P2.H, and CR LF is reduced to LF in this
    // direction too.
    ASSERT_EQ(put.code, 0) << put.err;
    EXPECT_EQ(root_.content("NC:P2.H"), "N10 G1\nN20 G2\n");
}

TEST_F(ZemTool, ExistingLocalFileIsNeverTouchedWithoutForce) {
    root_.add_file("NC:P1.H", "new");
    start_sim();
    write_local("P1.H", "old");
    ZemResult kept = zem({"get", "NC:\\P1.H"});
    EXPECT_EQ(kept.code, 1);
    EXPECT_EQ(kept.err, "zem: get: P1.H exists; give --force to replace it\n");
    EXPECT_EQ(read_file(work_ / "P1.H"), "old");
    EXPECT_TRUE(sim().telegram_lines().empty());  // refused before the port was opened

    // Force permits the replacement, but the old file may go only once the new one has arrived
    // whole.
    ZemResult missing = zem({"get", "-f", "NC:\\NONE.H", "P1.H"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "zem: get: NC:\\NONE.H: File does not exist\n");
    EXPECT_EQ(read_file(work_ / "P1.H"), "old");  // a failed fetch keeps the old file

    ZemResult forced = zem({"get", "--force", "NC:\\P1.H"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(read_file(work_ / "P1.H"), "new");

    // A local failure: the path and the system's reason, exit 4.
    ZemResult no_file = zem({"put", "nothing-here.h"});
    EXPECT_EQ(no_file.code, 4);
    EXPECT_EQ(no_file.err, "zem: put: cannot open nothing-here.h: No such file or directory\n");
}

TEST_F(ZemOnTerminal, CtrlCDuringAGetLeavesNoFileAndTellsTheControl) {
    root_.add_file("NC:BIG.BIN", std::string(100000, 'x'));
    // At 40 ms each, 400 telegrams take about 16 s, which leaves ample time to stop the transfer
    // midway.
    start_sim({"--fault", "delay=1:40ms"});  // about 400 telegrams, each a little late
    // The port gets known settings before zem runs and is compared with them at the end, so
    // settings left behind by zem would show.
    const termios found = make_port_cooked(sim().device());
    ToolProcess::Options o = options({"get", "NC:\\BIG.BIN", "big.bin"});
    o.terminal = terminal_.slave_path();
    ToolProcess tool(o);
    // The stop must fall into an open series. Before the first S_FL there would be nothing to
    // break off, and the T_BD awaited below would not come.
    ASSERT_TRUE(sim().wait_for_line("CTL>PC S_FL", 10000));
    terminal_.type("\x03");
    // 128 plus SIGINT's number 2, the shell's convention for a process ended by Ctrl-C.
    EXPECT_EQ(tool.wait(10000), 130);
    EXPECT_EQ(tool.error_output(), "zem: get: NC:\\BIG.BIN: Transmission broken\n");
    EXPECT_TRUE(sim().wait_for_line("SERIES S_FL broken off with T_BD 111", 5000));
    EXPECT_EQ(pc_mnemonics().back(), "A_LO");
    EXPECT_EQ(local_listing(work_), std::vector<std::string>{});  // no file, no partial one
    terminal_.expect_put_back();
    expect_same_port(port_settings(sim().device()), found);
}

TEST_F(ZemTool, StopSignalDuringAGetLeavesNoFileAndTellsTheControl) {
    root_.add_file("NC:BIG.BIN", std::string(100000, 'x'));
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        start_sim({"--fault", "delay=1:40ms"});
        ToolProcess tool(options({"get", "NC:\\BIG.BIN", "big.bin"}));
        tool.close_input();
        ASSERT_TRUE(sim().wait_for_line("CTL>PC S_FL", 10000));
        tool.signal(number);
        // The exit code follows the signal: 130 for SIGINT, 143 for SIGTERM.
        EXPECT_EQ(tool.wait(10000), 128 + number);
        EXPECT_EQ(tool.error_output(), "zem: get: NC:\\BIG.BIN: Transmission broken\n");
        EXPECT_TRUE(sim().wait_for_line("SERIES S_FL broken off with T_BD 111", 5000));
        EXPECT_EQ(local_listing(work_), std::vector<std::string>{});
    }
}

TEST_F(ZemTool, ServeAnswersTheControlFromTheFolderAndNothingOutsideIt) {
    fs::create_directories(work_ / "served" / "NC");
    write_local("served/NC/P1.H", "G1\nG2\n");
    write_local("secret.txt", "outside");
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // They are the line ends on the wire: zem stores this as L1 and L2 with line feeds, and sends
    // P1.H the other way round.
    write_local("p2.txt", std::string("L1\0L2\0", 6));
    // The simulated control plays these steps in order. The numbers are the errors it must
    // receive: 32 for the path that leads out of the folder, answered like any file that does not
    // exist, and 36 for the deletion that fails.
    write_local("serve.script",
                "wait-for A_LG\n"
                "request-file \\NC\\P1.H fetched.bin\n"
                "push-file \\NC\\P2.H p2.txt\n"
                "send R_FL \"\\..\\secret.txt\"\n"
                "expect T_ER 32\n"
                "delete-file \\NC\\NONE.H 36\n"
                "make-dir \\NEW\n");
    start_sim({"--script", (work_ / "serve.script").string()});
    ToolProcess tool(options({"serve", "served"}));
    tool.close_input();
    // Stopping zem before this line appears could cut off a step that is still running.
    ASSERT_TRUE(sim().wait_for_line("SCRIPT done", 15000)) << tool.output() << tool.error_output();
    tool.signal(SIGINT);
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
    EXPECT_EQ(tool.output(),
              "R_FL \\NC\\P1.H: done\n"
              "C_FL \\NC\\P2.H: done\n"
              "R_FL \\..\\secret.txt: File does not exist\n"
              "C_FD \\NC\\NONE.H: File cannot be deleted\n"
              "C_DM \\NEW: done\n");
    EXPECT_EQ(read_file(work_ / "fetched.bin"), std::string("G1\0G2\0", 6));
    EXPECT_EQ(read_file(work_ / "served" / "NC" / "P2.H"), "L1\nL2\n");
    EXPECT_TRUE(fs::is_directory(work_ / "served" / "NEW"));
    EXPECT_EQ(read_file(work_ / "secret.txt"), "outside");
    EXPECT_EQ(pc_mnemonics().back(), "A_LO");
    EXPECT_EQ(sim().stop(), 0);  // the whole scenario was played without a mismatch
}

}  // namespace
}  // namespace zem_test
