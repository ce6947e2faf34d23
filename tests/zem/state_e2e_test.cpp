// SPDX-License-Identifier: Apache-2.0
// The small requests, the control's own telegrams and the NC program feed with zem against the
// simulated control, its answers given with --reply and --unsolicited.
#include <signal.h>

#include "tests/support/pty_pair.h"

#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

// Runs zem as a process of its own against a simulated control whose answers are set on the
// simulator's command line or in a script. The tests judge a run by its exit code, by its exact
// output on both streams and by the telegrams the simulator received. One simulator keeps one set
// of answers, so a test that needs other answers drops sim_ and starts a new one, whose telegram
// record begins again at the login. Index 0 of that record is therefore A_LG, and index 1 the
// command's first request.
TEST_F(ZemTool, StatusShowsTheWordAndTheBytes) {
    start_sim({"--reply", "R_ST=S_ST:0040000102030405060708ff"});
    ZemResult r = zem({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "word 0x0040\nbytes 00 01 02 03 04 05 06 07 08 ff\n");
    EXPECT_EQ(pc_mnemonics(), (std::vector<std::string>{"A_LG", "R_ST", "A_LO"}));

    sim_.reset();
    // Two data bytes arrive where the reply above has twelve, a two-byte word and ten more. The
    // word alone could be decoded, yet nothing may reach standard output before the whole reply
    // has proved to fit.
    start_sim({"--reply", "R_ST=S_ST:0040"});  // too short for its layout
    ZemResult short_reply = zem({"status"});
    EXPECT_EQ(short_reply.code, 1);
    EXPECT_EQ(short_reply.out, "");
    EXPECT_EQ(short_reply.err, "zem: status: Formatting error\n");
}

TEST_F(ZemTool, InfoShowsEachTypesLayout) {
    struct Case {
        std::string type;
        std::string reply;
        std::string shown;
    };
    // Each type has its own layout. Type 1 is one number, high byte first: 000004d2 is 4 * 256 +
    // 210 = 1234. Type 6 starts with two single bytes, here 3 and 5, before its text, and type 10
    // is a row of texts, shown one per line.
    const Case cases[] = {
        {"1", "S_RI:000004d2", "1234\n"},
        {"2", "S_RI:" + text_hex("V 4.21 B"), "V 4.21 B\n"},
        {"6", "S_RI:0305" + text_hex("Spindle"), "first 3\nsecond 5\ntext Spindle\n"},
        {"10", "S_RI:" + text_hex("HEAD") + text_hex("PART1.H") + text_hex("G1"),
         "HEAD\nPART1.H\nG1\n"},
    };
    for (const Case& c : cases) {
        start_sim({"--reply", "R_RI=" + c.reply});
        ZemResult r = zem({"info", c.type});
        EXPECT_EQ(r.code, 0) << c.type << ": " << r.err;
        EXPECT_EQ(r.out, c.shown) << c.type;
        // The type goes out as one byte in two hex digits, so 10 is expected as 0a and the others
        // as a zero and their digit.
        EXPECT_EQ(pc_telegrams()[1], "R_RI 0" + std::string(c.type == "10" ? "a" : c.type));
        sim_.reset();
    }
}

TEST_F(ZemTool, InfoTenWritesItsListFileAndRefusesANameThatReachesOut) {
    start_sim({"--reply", "R_RI=S_RI:" + text_hex("HEAD") + text_hex("PART1.H") + text_hex("G1") +
                              text_hex("G2")});
    // The list goes to standard output and to a file alike, while the note about the file goes to
    // standard error, so piped output holds the list alone. The file takes its name from the
    // second text, with the ending turned: PART1.H becomes PART1.PBS.
    ZemResult r = zem({"info", "10"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "HEAD\nPART1.H\nG1\nG2\n");
    EXPECT_EQ(r.err, "zem: info: wrote PART1.PBS\n");
    EXPECT_EQ(read_file(work_ / "PART1.PBS"), "HEAD\nPART1.H\nG1\nG2\n");
    sim_.reset();

    // One name climbs out of the directory, the other carries the terminal sequence that clears
    // the screen. Both come from the control, so zem has to check them before using them as a path
    // and escape them before showing them.
    const std::pair<std::string, std::string> names[] = {
        {"../EVIL.H", "\"../EVIL.H\""},
        {"A\x1b[2J.H", "\"A\\x1b[2J.H\""},  // shown escaped, never sent to the terminal
    };
    for (const auto& [name, shown] : names) {
        start_sim({"--reply", "R_RI=S_RI:" + text_hex("HEAD") + text_hex(name)});
        ZemResult refused = zem({"info", "10"});
        EXPECT_EQ(refused.code, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "zem: info: the control's file name " + shown +
                                   " is no bare file name of this directory: nothing written\n");
        // The refusal is zem's own decision after a good reply, and the session must still be
        // closed with a logout.
        EXPECT_EQ(pc_mnemonics().back(), "A_LO");
        sim_.reset();
    }
    // This is where ../EVIL.H would have landed once its ending had become .PBS.
    EXPECT_FALSE(fs::exists(work_.parent_path() / "EVIL.PBS"));
}

TEST_F(ZemTool, MsgWaitsForTheControlsAcknowledgement) {
    start_sim({"--reply", "X_PC=X_OK"});
    ZemResult taken = zem({"msg", "Tool change"});
    EXPECT_EQ(taken.code, 0) << taken.err;
    // The text follows a type byte of 02, the same form in which the control sends its own message
    // in the watch test below.
    EXPECT_EQ(pc_telegrams()[1], "X_PC 02" + text_hex("Tool change"));

    sim_.reset();
    start_sim({"--reply", "X_PC=X_ER:0117"});  // the control refuses it: 23
    ZemResult refused = zem({"msg", "Tool change"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "zem: msg: No privilege (log in) for this telegram\n");
    EXPECT_EQ(pc_mnemonics().back(), "A_LO");
}

TEST_F(ZemTool, WatchShowsTheControlsTelegramsUntilStopped) {
    // The times after @ rise, which fixes the order of the expected output. M_RI comes last, so
    // waiting for it means that the other two have been shown before the signal is sent.
    start_sim({"--unsolicited", "M_SC:01000080@0.3", "--unsolicited",
               "X_PC:02" + text_hex("hello") + "@0.5", "--unsolicited", "M_RI:000004d2@0.7"});
    ToolProcess tool(options({"watch"}));
    tool.close_input();
    ASSERT_TRUE(tool.wait_for_output("M_RI", 10000)) << tool.error_output();
    tool.signal(SIGINT);
    // Being stopped is the normal end of a watch, so SIGINT gives 0 here, not 128 plus the signal
    // number as in a broken transfer.
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
    // M_SC is shown as plain bytes, X_PC as quoted text without its type byte, and M_RI as a
    // decimal number.
    EXPECT_EQ(tool.output(), "M_SC 01 00 00 80\nX_PC \"hello\"\nM_RI 1234\n");
    EXPECT_EQ(tool.error_output(), "");
    // The message was acknowledged, and the watch ended with a logout.
    EXPECT_EQ(pc_mnemonics(), (std::vector<std::string>{"A_LG", "X_OK", "A_LO"}));
    EXPECT_EQ(pc_telegrams()[0], "A_LG " + text_hex("MONITOR"));
}

TEST_F(ZemTool, WatchRefusesTheControlsRequests) {
    // The script sends M_DR after its expected T_ER 23 has come. Once M_DR shows up in the output,
    // the refusal has already been sent and the watch has gone on after it.
    write_local("watch.script",
                "wait-for A_LG\n"
                "send R_FL \"\\NC\\P1.H\"\n"
                "expect T_ER 23\n"
                "send M_DR\n");
    start_sim({"--script", (work_ / "watch.script").string()});
    ToolProcess tool(options({"watch"}));
    tool.close_input();
    ASSERT_TRUE(tool.wait_for_output("M_DR\n", 10000)) << tool.error_output();
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
    EXPECT_EQ(tool.output(), "R_FL refused\nM_DR\n");
    EXPECT_TRUE(sim().wait_for_line("SCRIPT done", 5000));
}

TEST_F(ZemTool, DncFeedsTheProgramLineByLine) {
    start_sim({"--reply", "C_CN=T_OK", "--reply", "C_NC=T_OK", "--reply", "S_NC=T_OK"});
    // Three lines in 7 + 2 + 2 + 3 + 1 = 15 bytes. The summary counts the line ends and the final
    // Ctrl-Z, but neither is sent. The blank line is: it travels as a lone 00, so the line count
    // stays that of the file.
    write_local("part1.h", "G01 X10\r\n\r\nM30\x1a");
    ZemResult r = zem({"dnc", "part1.h"});
    EXPECT_EQ(r.code, 0) << r.err;
    // No progress line when standard error is no terminal; the summary.
    EXPECT_EQ(r.err.rfind("zem: dnc: fed 3 lines (15 bytes) in ", 0), 0u) << r.err;
    EXPECT_EQ(pc_telegrams(), (std::vector<std::string>{
                                  "A_LG " + text_hex("DNC"), "C_CN", "C_NC " + text_hex("PART1.H"),
                                  "S_NC " + text_hex("G01 X10"), "S_NC 00",
                                  "S_NC " + text_hex("M30"), "T_FD", "A_LO"}));

    sim_.reset();
    start_sim({"--reply", "C_CN=T_OK", "--reply", "C_NC=T_OK", "--refuse", "S_NC=104"});
    ZemResult refused = zem({"dnc", "part1.h"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err,
              "zem: dnc: stopped before line 1 of 3: Error in program line\n"
              "zem: dnc: resume with: zem dnc --from-line 1 part1.h\n");
    // The refused line opened the series: it is broken off, the feed cancelled.
    EXPECT_EQ(pc_mnemonics(),
              (std::vector<std::string>{"A_LG", "C_CN", "C_NC", "S_NC", "T_BD", "C_CN", "A_LO"}));
}

TEST_F(ZemTool, ProgressLineOnATerminalIsClearedAtTheEndAndQuietHasNone) {
    start_sim({"--reply", "C_CN=T_OK", "--reply", "C_NC=T_OK", "--reply", "S_NC=T_OK"});
    std::string program;
    for (int i = 0; i < 40; ++i) program += "G01 X" + std::to_string(i) + "\n";
    write_local("part1.h", program);
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        // A new terminal for each pass keeps the output of the first run out of the check on the
        // quiet one.
        PtyPair terminal;
        ToolProcess::Options o = options(quiet ? std::vector<std::string>{"-q", "dnc", "part1.h"}
                                               : std::vector<std::string>{"dnc", "part1.h"});
        o.error_terminal = terminal.slave_path();
        ToolProcess tool(o);
        tool.close_input();
        EXPECT_EQ(tool.wait(20000), 0);
        std::vector<std::uint8_t> bytes = terminal.read(1 << 16, 300);
        std::string shown(bytes.begin(), bytes.end());
        if (quiet) {
            // With -q the summary is dropped as well, not just the progress line.
            EXPECT_EQ(shown, "");
            continue;
        }
        EXPECT_NE(shown.find("dnc part1.h"), std::string::npos) << shown;
        EXPECT_NE(shown.find("%"), std::string::npos) << shown;  // the size is known
        // The line is cleared before the summary.
        const std::string cleared = "\r\x1b[Kzem: dnc: fed 40 lines";
        // The carriage return goes back to column 0 and ESC [ K erases to the end of the line.
        // Without both, the rest of a longer progress line would stand behind the summary.
        EXPECT_NE(shown.find(cleared), std::string::npos) << shown;
        EXPECT_EQ(shown.back(), '\n') << shown;
    }
}

}  // namespace
}  // namespace zem_test
