// SPDX-License-Identifier: Apache-2.0
// What every zem command shares, run as a program against the simulated control: the command
// line and its exit code 2, the settings read before the port is opened, the port and rate
// options, -v, and the end on Ctrl-C and SIGTERM with port and terminal put back.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/port_settings.h"
#include "tests/support/pty_pair.h"
#include "tests/support/ser2net.h"
#include "tests/zem/zem_fixture.h"
#include "zem/zem.h"

namespace zem_test {
namespace {

// Starts zem as a separate process and judges it by its exit code, by the text on its two output
// streams and by what the simulated control recorded or still holds. Where a test needs files on
// the control, it adds them to root_ before start_sim; zem() then returns code, out and err once
// the run is over. Tests that must act in mid-run use ToolProcess instead and wait for a telegram
// or an output line before they send a signal or a key. Those tests also put the port into known
// settings beforehand, so that the settings after the exit can be compared with them.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(ZemTool, UsageErrorsExitTwoWithAUsageLineAndSendNothing) {
    // An rm that went ahead despite its bad option would have this file to delete, and the last
    // check would then miss it.
    root_.add_file("PLC:A.SYS");
    start_sim();
    struct Case {
        std::vector<std::string> args;
        std::string reason;
        std::string usage;
    };
    // Two rows sit close to a limit: 128 characters are one more than the 127 a message may have,
    // and a width of 10 is not a multiple of 8. The first row runs zem with no arguments at all.
    const Case cases[] = {
        {{}, "A subcommand is required", "Usage: zem [OPTIONS] COMMAND"},
        {{"frob"}, "frob: no such command", "Usage: zem [OPTIONS] COMMAND"},
        {{"rm"}, "REMOTE is required", "Usage: zem rm"},
        {{"-b", "1234", "rm", "PLC:A.SYS"}, "--baud: 1234 not in", "Usage: zem rm"},
        {{"rm", "PLC:A.SYS", "-P", "COM5"}, "--port", "Usage: zem rm"},
        {{"dump", "screen.jpg"}, "must end in .png, .pcx, .tif or .tiff", "Usage: zem dump"},
        {{"dump", "--mono", "10x4", "screen.png"}, "the width a multiple of 8", "Usage: zem dump"},
        {{"info", "8"}, "TYPE: 8 not in", "Usage: zem info"},
        {{"msg", std::string(128, 'm')}, "more than 127 characters", "Usage: zem msg"},
    };
    for (const Case& c : cases) {
        ZemResult r = zem(c.args);
        // The trace shows the error text rather than args[0], because the first row has no
        // args[0].
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // rfind with start position 0 can match only at index 0, so this tests that the text
        // begins with the prefix, not that it occurs somewhere.
        EXPECT_EQ(r.err.rfind("zem: ", 0), 0u);
        EXPECT_TRUE(has(r.err, c.reason)) << c.reason;
        EXPECT_TRUE(has(r.err, c.usage)) << c.usage;
    }
    // Checked once after the loop: a single telegram from any of the runs above would show here.
    EXPECT_TRUE(sim().telegram_lines().empty());
    EXPECT_TRUE(root_.exists("PLC:A.SYS"));
}

// The test never calls start_sim, so help and version have to succeed without a control to talk
// to.
TEST_F(ZemTool, HelpOnEveryLevelAndTheVersionGoToStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    };
    // The blank after rm, dump and watch makes the search match the whole command name as it
    // stands in the list, not the beginning of a longer word.
    const Case cases[] = {
        {{"--help"},
         {"Usage: zem [OPTIONS] COMMAND", "--port", "--device", "--baud", "--verbose", "--quiet",
          "--keep-case", "rm ", "dump ", "watch "}},
        {{"rm", "--help"}, {"Usage: zem rm [OPTIONS] REMOTE..."}},
        {{"dump", "-h"}, {"Usage: zem dump", "--mono", "--selector", "--force"}},
        {{"--version"}, {kZemVersionLine}},
    };
    for (const Case& c : cases) {
        ZemResult r = zem(c.args);
        EXPECT_EQ(r.code, 0) << c.args[0];
        EXPECT_EQ(r.err, "");
        for (const std::string& part : c.shown) EXPECT_TRUE(has(r.out, part)) << part << r.out;
    }
}

TEST_F(ZemTool, SettingsThatCannotBeUsedFailBeforeThePortIsOpened) {
    // The device does not exist: a run that tried to open it would say so.
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string said;
    };
    // The code of 80 digits is one longer than the 79 characters allowed, so the row tests the
    // limit itself.
    const Case cases[] = {
        {{"protect", "PLC:A.SYS"},
         {},
         "zem: protect: no access code: set the environment variable ZEM_ACCESS_CODE to the "
         "control's access code, give --access-code-file, or run zem at a terminal\n"},
        {{"unprotect", "PLC:A.SYS"},
         {{"ZEM_ACCESS_CODE", std::string(80, '7')}},
         "zem: unprotect: the access code in ZEM_ACCESS_CODE is longer than 79 characters\n"},
        {{"rm", "PLC:A.SYS"},
         {{"ZEM_REPLY_TIMEOUT", "5s"}},
         "zem: rm: ZEM_REPLY_TIMEOUT must be a number of seconds from 0 (no limit) to 65535\n"},
        {{"rm", "PLC:A.SYS"},
         {{"ZEM_TRACE", "/nonexistent/dir/trace.txt"}},
         "zem: rm: cannot write the line trace /nonexistent/dir/trace.txt (ZEM_TRACE): No such "
         "file or directory\n"},
        {{"dnc", "MISSING.H"}, {}, "zem: dnc: MISSING.H: no such file, or it cannot be read\n"},
    };
    for (const Case& c : cases) {
        ZemResult r = zem(c.args, c.env);
        // Exit code 1 and not 2: the command line was well formed, and it is the command that
        // failed on a setting or a local file.
        EXPECT_EQ(r.code, 1) << c.said;
        // The whole text is compared, so an additional line about the port would fail the test as
        // well.
        EXPECT_EQ(r.err, c.said);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(ZemTool, PortDeviceAndRateOptions) {
    root_.add_file("PLC:A.SYS");
    root_.add_file("PLC:B.SYS");
    root_.add_file("PLC:C.SYS");
    // The control speaks 19200 only. A run without -b therefore reaches it only if zem finds that
    // rate by itself.
    start_sim({"--baud", "19200"});
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string file;
    };
    const Case cases[] = {
        // The rate found by probing, shown with -v.
        {{"-v", "rm", "PLC:A.SYS"}, {}, "PLC:A.SYS"},
        // COM3 is the device of ZEM_COM3, at the rate given.
        {{"rm", "-P", "com3", "-b", "19200", "PLC:B.SYS"},
         {{"ZEM_COM1", kNoDevice}, {"ZEM_COM3", sim().device()}},
         "PLC:B.SYS"},
        // --device wins over ZEM_COM1.
        {{"--device", sim().device(), "rm", "PLC:C.SYS"}, {{"ZEM_COM1", kNoDevice}}, "PLC:C.SYS"},
    };
    for (const Case& c : cases) {
        ZemResult r = zem(c.args, c.env);
        EXPECT_EQ(r.code, 0) << r.err;
        // Each row removes a file of its own, so a missing file proves that this very run reached
        // the control.
        EXPECT_FALSE(root_.exists(c.file)) << c.file;
    }
    // Only the line about the port matters here; whether PLC:NONE can be removed is left
    // unchecked.
    ZemResult verbose = zem({"-v", "rm", "PLC:NONE"});
    EXPECT_TRUE(has(verbose.err, "zem: COM1 (" + sim().device() + ") at 19200 baud\n"))
        << verbose.err;

    ZemResult missing = zem({"rm", "--device", kNoDevice, "PLC:A.SYS"});
    // Exit code 3 stands apart from the 1 of a failed command: the port could not be opened. Two
    // lines follow, the first with the cause and the second with the command's name.
    EXPECT_EQ(missing.code, 3);
    EXPECT_EQ(missing.err, std::string("zem: cannot open ") + kNoDevice +
                               " (COM1): No such file or directory; check --device and that the "
                               "adapter is in\nzem: rm: Interface cannot be activated\n");
}

TEST_F(ZemTool, DeviceOptionTakesANetworkPort) {
    root_.add_file("PLC:A.SYS", "a");
    start_sim({"--baud", "19200", "--drive", "PLC:\\"});
    // The server starts the port at 9600 while the control speaks 19200. The listing can succeed
    // only if zem changes the rate through the network connection, which RFC 2217 provides for.
    Ser2net server(sim().device(), Ser2net::Kind::kRfc2217, "9600n81");
    ZemResult r = zem({"-v", "ls", "--device", server.url()}, {{"ZEM_COM1", kNoDevice}});
    EXPECT_EQ(r.code, 0) << r.err << server.output();
    // Six characters cover the name and the first blank after it, so a longer name that starts
    // alike would not pass.
    EXPECT_EQ(r.out.substr(0, 6), "A.SYS ");
    EXPECT_NE(r.err.find("zem: COM1 (" + server.url() + ") at 19200 baud\n"), std::string::npos)
        << r.err;
}

TEST_F(ZemTool, VerboseShowsEachTelegramWithoutTheAccessCode) {
    // The last argument makes the file write-protected, which unprotect has to undo by the end of
    // the test.
    root_.add_file("PLC:A.SYS", "a", true);
    start_sim();
    std::string trace = (work_ / "trace.txt").string();
    ZemResult r =
        zem({"unprotect", "-vv", "PLC:A.SYS"}, {{"ZEM_ACCESS_CODE", kCode}, {"ZEM_TRACE", trace}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err,
                    "zem: sent A_LG, 12 bytes\nzem: received T_OK, 4 bytes\n"
                    "zem: sent C_FA, 22 bytes\nzem: received T_OK, 4 bytes\n"
                    "zem: sent A_LO, 4 bytes\nzem: received T_OK, 4 bytes\n"))
        << r.err;
    EXPECT_FALSE(has(r.err, kCode));
    std::string traced = read_file(trace);
    // Shows that the trace did record the telegram, so that the two searches below do not pass
    // merely because the file is empty.
    EXPECT_TRUE(has(traced, "PC>CTL telegram C_FA 0300")) << traced;
    EXPECT_FALSE(has(traced, hex(kCode)));
    EXPECT_FALSE(has(traced, "34 30 32 31 39"));
    EXPECT_FALSE(root_.write_protected("PLC:A.SYS"));
}

TEST_F(ZemTool, StopDuringASlowAnswerEndsWithTheSignalsCodeAndPutsThePortBack) {
    root_.add_file("PLC:A.SYS");
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        start_sim({"--fault", "delay=1:1500ms"});
        // The port gets cooked settings before zem opens it. Settings that zem left behind would
        // then differ from those stored in found.
        const termios found = make_port_cooked(sim().device());
        ToolProcess tool(options({"rm", "PLC:A.SYS"}));
        tool.close_input();
        // The signal has to fall between the request and its delayed answer, so the test waits
        // until the control has logged C_FD.
        ASSERT_TRUE(sim().wait_for_line("PC>CTL C_FD", 10000));
        tool.signal(number);
        // The shell's convention for an end by signal: SIGINT is 2 and gives 130, SIGTERM is 15
        // and gives 143.
        EXPECT_EQ(tool.wait(10000), 128 + number);
        EXPECT_EQ(tool.error_output(), "zem: rm: stopped\n");
        expect_same_port(port_settings(sim().device()), found);
    }
}

TEST_F(ZemTool, SecondSignalEndsAtOnceWithThePortPutBack) {
    root_.add_file("PLC:A.SYS");
    start_sim({"--fault", "delay=1:3000ms"});
    const termios found = make_port_cooked(sim().device());
    ToolProcess tool(options({"rm", "PLC:A.SYS"}));
    tool.close_input();
    // The first signal is sent while the login is still unanswered; with a delay of 3 s there is
    // time for the second.
    ASSERT_TRUE(sim().wait_for_line("PC>CTL A_LG", 10000));
    tool.signal(SIGTERM);
    // Apart, so that the two are not taken as one pending signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tool.signal(SIGTERM);
    // The code tells the two ends apart: an orderly stop on SIGTERM would give 143. The pause and
    // this limit make 2.2 s, still less than the delay.
    EXPECT_EQ(tool.wait(2000), 1);  // at once, not after the 3 s answer and an orderly end
    expect_same_port(port_settings(sim().device()), found);
}

TEST_F(ZemOnTerminal, CtrlCEndsTheWatchWithALogoutAndPutsTerminalAndPortBack) {
    // The control sends M_LB unasked, which gives watch something to print and the test a sign
    // that it is running.
    start_sim({"--unsolicited", "M_LB@0.3"});
    const termios found = make_port_cooked(sim().device());
    ToolProcess::Options o = options({"watch"});
    o.terminal = terminal_.slave_path();
    ToolProcess tool(o);
    // The terminal's settings may be read only after this output; earlier, zem might not have
    // changed them yet.
    ASSERT_TRUE(tool.wait_for_output("M_LB\n", 10000)) << tool.error_output();
    termios running = terminal_.settings();
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);  // keys without Enter or echo
    terminal_.type("\x03");
    // Ctrl-C is the normal way to end watch, hence 0 and not the 130 of an interrupted rm.
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
    EXPECT_EQ(tool.output(), "M_LB\n");
    // The last telegram from the PC has to be the logout, so the control is not left with an open
    // session.
    EXPECT_EQ(pc_mnemonics().back(), "A_LO");
    terminal_.expect_put_back();
    expect_same_port(port_settings(sim().device()), found);
}

}  // namespace
}  // namespace zem_test
