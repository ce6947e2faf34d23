// SPDX-License-Identifier: Apache-2.0
// The erase tool from its command line to its exit code, against the simulated control on a
// pseudo-terminal: what it prints, byte for byte, what crossed the line, what is left on the
// control.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "testkit/bytes.h"
#include "tests/app/usage_example.h"
#include "tests/support/port_settings.h"
#include "tests/support/pty_pair.h"
#include "tests/support/shell_terminal.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/tool_fixture.h"
#include "tests/support/tool_process.h"

namespace fs = std::filesystem;

namespace {

// Runs the erase tool as a process of its own and compares its output, its exit code, the
// telegrams the simulated control received and the files left there. A typical test adds files to
// the control's root, starts the simulator, writes an erase file and runs the tool with ZEM_COM1
// naming the simulator's device. Tests that only need input and a result use run; those that must
// act while the tool is at work hold a ToolProcess and wait for a certain output first. The
// TerminalInput tests replace piped input by a terminal and check that its settings are put back.
constexpr const char* kCode = kToolCode;

// What the tool prints before the first entry: the title, the port and the rate in use.
std::string header(const std::string& port, const std::string& baud) {
    // Fills the port to 4 characters and the rate to 6, so "9600" gets two trailing spaces and
    // "COM1" none. The size is compared first because the unsigned difference would wrap for a
    // longer text.
    std::string padded_port = port + std::string(port.size() < 4 ? 4 - port.size() : 0, ' ');
    std::string padded_baud = baud + std::string(baud.size() < 6 ? 6 - baud.size() : 0, ' ');
    return std::string(kAppTitle) + "\n\nPort: " + padded_port +
           "         Baudrate: " + padded_baud + "\n";
}

// The leading line end is part of the question. After an echoed answer, which ends its own line,
// the next question or message therefore follows a blank line.
std::string question(const std::string& name) {
    return "\nErase " + name + " (Yes/No/All):";
}
std::string erased(const std::string& name) {
    return "\n" + name + " erased\n";
}

// Adds the erase file and the environment of a run to the shared simulator fixture. The
// environment is put together when options is called, so the simulator must be started before
// that, or the test must fill in the device itself.
class VeldwipeRun : public ToolAgainstSim {
   protected:
    void write_erase_file(const std::string& content, const std::string& name = "DELLIST.ERA") {
        write_local(name, content);
    }

    // The erase tool's run on COM<port> = the simulator, with the access code.
    ToolProcess::Options options(std::vector<std::string> args, const std::string& port = "1") {
        // Without a started simulator the device is an empty string; tests with their own
        // SimControl or PtyPair overwrite this entry before they run the tool.
        return tool_options(std::move(args), {{"ZEM_COM" + port, sim_ ? sim_->device() : ""},
                                              {"VELDWIPE_ACCESS_CODE", kCode}});
    }

    int run(std::vector<std::string> args, const std::string& input, std::string& output) {
        return run_tool(options(std::move(args)), input, output);
    }
};

TEST_F(VeldwipeRun, CompleteRunOfTheUsageExample) {
    // Written with DOS line ends too: the file must read just the same.
    std::string dos;
    // Each "\n" becomes "\r\n" and other characters are copied. The second pass also ends with
    // 0x1a, the end-of-file character of DOS text files.
    for (const char* p = kUsageExampleFile; *p; ++p)
        dos += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    for (const std::string& content : {std::string(kUsageExampleFile), dos + "\x1a"}) {
        // The run deletes files, so each pass needs a new root and its own control. The root is
        // declared first and so outlives the simulator that works on it.
        SimRoot root;
        root.add_file("PLC:CYCLE.SYS", "cycles", true);
        root.add_file("PLC:SOFTKEYS.SYS", "keys", true);
        root.add_file("PLC:MAIN.PLC", "main");
        SimControl sim({"--access-code", kCode}, root.path());
        write_erase_file(content);
        ToolProcess::Options o = options({"DELLIST.ERA", "PCOM2"}, "2");
        o.env["ZEM_COM2"] = sim.device();

        std::string output;
        // A single 'y' is enough: PLC:CYCLE.SYS is asked about, while PLC:SOFTKEYS.SYS carries the
        // switch Y and goes without a question.
        EXPECT_EQ(run_tool(o, "y", output), 0);
        EXPECT_EQ(output, header("COM2", "9600") + "\n" +
                              "Following file should be deleted, if you upgrade from\n"
                              "315 902 Software Versions\n"
                              "(Reason: file format changed\n"
                              "Erase PLC:CYCLE.SYS (Yes/No/All):y\n" +
                              erased("PLC:CYCLE.SYS") + erased("PLC:SOFTKEYS.SYS") + "\n");
        auto telegrams = pc_telegrams_of(sim);
        // One login and one logout enclose the whole run, with a C_FA and C_FD pair for each file
        // in the order of the erase file.
        EXPECT_EQ(mnemonics_of(telegrams),
                  (std::vector<std::string>{"A_LG", "C_FA", "C_FD", "C_FA", "C_FD", "A_LO"}));
        ASSERT_FALSE(telegrams.empty());
        // The explicit length of 8 keeps the closing zero byte, which is sent with the seven
        // letters; a string built without a length would stop before it.
        EXPECT_EQ(telegrams[0], "A_LG " + hex_of(std::string("FILESYS\0", 8)));
        EXPECT_FALSE(root.exists("PLC:CYCLE.SYS"));
        EXPECT_FALSE(root.exists("PLC:SOFTKEYS.SYS"));
        EXPECT_TRUE(root.exists("PLC:MAIN.PLC"));
    }
}

TEST_F(VeldwipeRun, BaudRateDetectedOrGiven) {
    struct Case {
        std::vector<std::string> sim_args;
        std::string baud_arg;
        std::string shown;
    };
    // An empty baud_arg leaves the tool to find the rate by probing. With a B argument the rate is
    // fixed, and the letter may be large or small.
    const Case cases[] = {
        {{"--baud", "19200"}, "", "19200"},  // found at the second probe
        {{"--baud", "9600"}, "B9600", "9600"},
        {{"--baud", "38400"}, "b38400", "38400"},
    };
    for (const Case& c : cases) {
        SimRoot root;
        root.add_file("PLC:A.SYS");
        std::vector<std::string> args = c.sim_args;
        args.insert(args.end(), {"--access-code", kCode});
        SimControl sim(args, root.path());
        write_erase_file("PLC:A.SYS Y\n");
        ToolProcess::Options o = options({"DELLIST.ERA"});
        if (!c.baud_arg.empty()) o.args.push_back(c.baud_arg);
        o.env["ZEM_COM1"] = sim.device();
        std::string output;
        EXPECT_EQ(run_tool(o, "", output), 0) << c.shown;
        EXPECT_EQ(output, header("COM1", c.shown) + erased("PLC:A.SYS") + "\n");
        EXPECT_FALSE(root.exists("PLC:A.SYS")) << c.shown;
    }
}

TEST_F(VeldwipeRun, RateTheDriverRefusesIsError15WithNothingSent) {
    root_.add_file("PLC:A.SYS");
    start_sim();
    write_erase_file("PLC:A.SYS Y\n");
    // One rate is beyond what the driver takes and the other is negative. The output stops after
    // "Baudrate: " because the rate is printed only once the port is open.
    for (const char* rate : {"B200000", "B-9600"}) {
        std::string output;
        EXPECT_EQ(run({"DELLIST.ERA", rate}, "", output), 1) << rate;
        EXPECT_EQ(output, std::string(kAppTitle) + "\n\nPort: COM1         Baudrate: " +
                              "\nError: Wrong initializing parameters\n")
            << rate;
    }
    // Checked after both rates: the simulator ran all the time and saw no telegram from either
    // attempt.
    EXPECT_TRUE(sim().telegram_lines().empty());
    EXPECT_TRUE(root_.exists("PLC:A.SYS"));
}

TEST_F(VeldwipeRun, NoControlIsNoResponseAfterOneEnqPerRate) {
    PtyPair silent;  // a line with nobody at the other end
    write_erase_file("PLC:A.SYS Y\n");
    ToolProcess::Options o = options({"DELLIST.ERA"});
    // The tool opens the slave side while the test keeps the other end, where it can later read
    // what was sent.
    o.env["ZEM_COM1"] = silent.slave_path();
    std::string output;
    EXPECT_EQ(run_tool(o, "", output), 1);
    EXPECT_EQ(output, std::string(kAppTitle) +
                          "\n\nPort: COM1         Baudrate: " + "\nError: No response from ZEM\n");
    std::vector<std::uint8_t> line = silent.read(64, 200);
    // Twelve ENQ bytes mean twelve rates tried once each. A pseudo-terminal passes bytes on
    // whatever the rate, so all of them can be read here, and a second knock at some rate would
    // make the vector too long.
    EXPECT_EQ(line, std::vector<std::uint8_t>(12, 0x05));  // a knock at each rate, no telegram
}

TEST_F(VeldwipeRun, UnknownFileIsPassedOverSilently) {
    root_.add_file("PLC:A.SYS");
    start_sim();
    // PLC:NONE.SYS has no switch and would normally be asked about. The control does not know it,
    // so its C_FA is followed by neither a question nor a C_FD.
    write_erase_file("PLC:NONE.SYS\nPLC:A.SYS Y\n");
    std::string output;
    EXPECT_EQ(run({"DELLIST.ERA"}, "", output), 0);
    EXPECT_EQ(output, header("COM1", "9600") + erased("PLC:A.SYS") + "\n");
    EXPECT_EQ(mnemonics_of(pc_telegrams_of(sim())),
              (std::vector<std::string>{"A_LG", "C_FA", "C_FA", "C_FD", "A_LO"}));
}

TEST_F(VeldwipeRun, RefusedFilesysLoginIsFollowedByFile) {
    root_.add_file("PLC:A.SYS");
    // Only the first login is refused. The tool then logs in as FILE and the run ends with 0 as if
    // nothing had happened, so the refusal shows only in the telegrams.
    start_sim({"--refuse-login", "FILESYS=30"});
    write_erase_file("PLC:A.SYS Y\n");
    std::string output;
    EXPECT_EQ(run({"DELLIST.ERA"}, "", output), 0);
    EXPECT_EQ(output, header("COM1", "9600") + erased("PLC:A.SYS") + "\n");
    auto telegrams = pc_telegrams_of(sim());
    // Stops the test here if a login is missing, since the next lines index the first two
    // telegrams.
    ASSERT_GE(telegrams.size(), 2u);
    EXPECT_EQ(telegrams[0], "A_LG " + hex_of(std::string("FILESYS\0", 8)));
    EXPECT_EQ(telegrams[1], "A_LG " + hex_of(std::string("FILE\0", 5)));
    EXPECT_FALSE(root_.exists("PLC:A.SYS"));
}

TEST_F(VeldwipeRun, BothLoginsRefusedStillTriesTheFilesAndEndsOnTheRefusal) {
    root_.add_file("PLC:A.SYS");
    start_sim({"--refuse-login", "FILESYS=30", "--refuse-login", "FILE=49"});
    write_erase_file("PLC:A.SYS Y\nPLC:B.SYS Y\n");
    std::string output;
    EXPECT_EQ(run({"DELLIST.ERA"}, "", output), 1);
    EXPECT_EQ(output,
              header("COM1", "9600") + "\nError: No privilege (log in) for this telegram\n");
    // Two refused logins do not stop the run by themselves: C_FA and C_FD are still sent for
    // PLC:A.SYS. The refused deletion ends it, so there is no C_FA for PLC:B.SYS, and the logout
    // is sent all the same.
    EXPECT_EQ(mnemonics_of(pc_telegrams_of(sim())),
              (std::vector<std::string>{"A_LG", "A_LG", "C_FA", "C_FD", "A_LO"}));
    EXPECT_TRUE(root_.exists("PLC:A.SYS"));
}

TEST_F(VeldwipeRun, RefusedDeletionEndsTheRunAfterALogout) {
    root_.add_file("PLC:A.SYS");
    root_.add_file("PLC:B.SYS");
    start_sim();
    write_erase_file("PLC:A.SYS\nPLC:B.SYS Y\n");
    // Started as a process of its own, not through run, because the file has to change between the
    // question and the answer.
    ToolProcess tool(options({"DELLIST.ERA"}));
    ASSERT_TRUE(tool.wait_for_output(question("PLC:A.SYS"), 5000));
    // The protection was lifted; the control protects the file again before the answer comes,
    // so it refuses the deletion with 36.
    fs::permissions(root_.host_path("PLC:A.SYS"), fs::perms::owner_write, fs::perm_options::remove);
    tool.write_input("y");
    EXPECT_EQ(tool.wait(5000), 1);
    EXPECT_EQ(tool.output(), header("COM1", "9600") + question("PLC:A.SYS") + "y\n" +
                                 "\nError: File cannot be deleted\n");
    EXPECT_EQ(mnemonics_of(pc_telegrams_of(sim())),
              (std::vector<std::string>{"A_LG", "C_FA", "C_FD", "A_LO"}));
    EXPECT_TRUE(root_.exists("PLC:A.SYS"));
    // PLC:B.SYS has the switch Y and would have been erased without a question, so its survival
    // shows that the run stopped at the first refusal.
    EXPECT_TRUE(root_.exists("PLC:B.SYS"));
}

TEST_F(VeldwipeRun, MissingEraseFileIs9000AfterALogout) {
    start_sim();
    std::string output;
    // The login comes before the erase file is opened, which is why a missing file still costs an
    // A_LG and A_LO pair. The name is given in small letters and reported in capitals.
    EXPECT_EQ(run({"nolist.era"}, "", output), 1);
    EXPECT_EQ(output, header("COM1", "9600") +
                          "\nErase command file NOLIST.ERA could not be opened or errorneous\n");
    EXPECT_EQ(mnemonics_of(pc_telegrams_of(sim())), (std::vector<std::string>{"A_LG", "A_LO"}));
}

TEST_F(VeldwipeRun, AnswersNoYesAllAndIgnoredKeys) {
    for (int i = 1; i <= 5; ++i) root_.add_file("PLC:" + std::to_string(i));
    start_sim();
    write_erase_file("PLC:1\nPLC:2\nPLC:3\nPLC:4\nPLC:5\n");
    std::string output;
    // 'n' keeps PLC:1. At the second question 'x' and '7' are skipped without an echo and 'y'
    // erases PLC:2. 'a' erases PLC:3 and covers PLC:4 and PLC:5 too, which are no longer asked
    // about.
    EXPECT_EQ(run({"DELLIST.ERA"}, "nx7ya", output), 0);
    EXPECT_EQ(output, header("COM1", "9600") + question("PLC:1") + "n\n" + question("PLC:2") +
                          "y\n" + erased("PLC:2") + question("PLC:3") + "a\n" + erased("PLC:3") +
                          erased("PLC:4") + erased("PLC:5") + "\n");
    EXPECT_TRUE(root_.exists("PLC:1"));
    for (int i = 2; i <= 5; ++i) EXPECT_FALSE(root_.exists("PLC:" + std::to_string(i))) << i;
}

TEST_F(VeldwipeRun, EndOfInputAnswersNo) {
    root_.add_file("PLC:1");
    root_.add_file("PLC:2");
    start_sim();
    write_erase_file("PLC:1\nPLC:2\n");
    std::string output;
    // 'q' is no answer and is skipped, then the input ends. Both questions count as No, each
    // closed by a bare line end as there is no key to echo, and the run still exits with 0.
    EXPECT_EQ(run({"DELLIST.ERA"}, "q", output), 0);
    EXPECT_EQ(output,
              header("COM1", "9600") + question("PLC:1") + "\n" + question("PLC:2") + "\n" + "\n");
    EXPECT_EQ(mnemonics_of(pc_telegrams_of(sim())),
              (std::vector<std::string>{"A_LG", "C_FA", "C_FA", "A_LO"}));
    EXPECT_TRUE(root_.exists("PLC:1"));
    EXPECT_TRUE(root_.exists("PLC:2"));
}

TEST_F(VeldwipeRun, MissingAccessCodeEndsBeforeThePortIsOpened) {
    start_sim();
    write_erase_file("PLC:1 Y\n");
    ToolProcess::Options o = options({"DELLIST.ERA"});
    // Removed after options has filled it in, so the device is set correctly and the access code
    // is the only thing wanting.
    o.env.erase("VELDWIPE_ACCESS_CODE");
    std::string output;
    EXPECT_EQ(run_tool(o, "", output), 1);
    EXPECT_EQ(output,
              "Error: no access code: set the environment variable VELDWIPE_ACCESS_CODE to the "
              "control's access code\n");
    // The simulator was running and reachable, so an empty log means that nothing at all crossed
    // the line.
    EXPECT_TRUE(sim().log_lines().empty());
}

TEST_F(VeldwipeRun, UsageDoesNotWaitOnInputThatIsNoTerminal) {
    // With no arguments the tool prints its usage. The input never delivers a key or an end, so a
    // tool that waited for one here would not be done within the 3000 ms.
    ToolProcess tool(options({}));  // standard input stays open and silent
    EXPECT_EQ(tool.wait(3000), 1);
    EXPECT_TRUE(tool.output().ends_with("Press any key to continue\n"));
}

TEST_F(VeldwipeRun, HelpAndVersionExitWithZero) {
    std::string output;
    EXPECT_EQ(run({"--help"}, "", output), 0);
    EXPECT_TRUE(output.starts_with("Program call Veldwipe.EXE V1.00:\n")) << output;
    EXPECT_TRUE(output.ends_with("Press any key to continue\n"));
    // Both spellings of the help option exit with 0, unlike the call without arguments, which
    // prints a text with the same ending but exits with 1.
    EXPECT_EQ(run({"-h"}, "", output), 0);
    EXPECT_TRUE(output.starts_with("Program call Veldwipe.EXE V1.00:\n")) << output;
    EXPECT_EQ(run({"--version"}, "", output), 0);
    EXPECT_EQ(output, std::string(kAppVersionLine) + "\n");
}

// The line fails during the login (every byte is lost): the run ends there with the link's
// error, and no file is asked about, though the tool could not reach the control.
TEST_F(VeldwipeRun, LinkFailureOfTheLoginEndsTheRunBeforeAnyQuestion) {
    root_.add_file("PLC:A");
    start_sim({"--fault", "drop=1"});
    write_erase_file("PLC:A\n");
    std::string output;
    // B9600 skips the probing, so the login is the first exchange to fail. That is also why the
    // rate appears in the header here, while a failed search for the rate leaves it blank. The
    // queued 'y' would answer a question if one were asked.
    EXPECT_EQ(run({"DELLIST.ERA", "B9600"}, "y", output), 1);
    EXPECT_EQ(output, header("COM1", "9600") + "\nError: No response from ZEM\n");
    EXPECT_TRUE(root_.exists("PLC:A"));
}

// The control's answer to the deletion arrives and is checked, but the PC's DLE "1" for it is
// lost on the line: the control asks again with ENQ after its acknowledgement wait, and the PC
// answers that instead of giving the answer up. The deletion, which took place, is reported
// and the run goes on to its end.
TEST_F(VeldwipeRun, LostAcknowledgementOfTheDeletionsAnswerCostsNothing) {
    root_.add_file("PLC:CYCLE.SYS", "cycles", true);
    start_sim({"--fault", "lose-pc-ack-at=3"});  // A_LG, C_FA, then the answer to C_FD
    write_erase_file("PLC:CYCLE.SYS Y\n");
    std::string output;
    EXPECT_EQ(run({"DELLIST.ERA", "B9600"}, "", output), 0);
    EXPECT_EQ(output, header("COM1", "9600") + erased("PLC:CYCLE.SYS") + "\n");
    EXPECT_FALSE(root_.exists("PLC:CYCLE.SYS"));
    std::vector<std::string> log = sim().log_lines();
    // Proves that the acknowledgement really was lost; without this the test would also pass on an
    // undisturbed line.
    EXPECT_EQ(std::count(log.begin(), log.end(), "FAULT lose-pc-ack"), 1);
    // C_FD appears once: the repeated answer is settled on the line, and the deletion is not sent
    // a second time.
    EXPECT_EQ(mnemonics_of(pc_telegrams_of(sim())),
              (std::vector<std::string>{"A_LG", "C_FA", "C_FD", "A_LO"}));
}

// What was printed reaches a pipe before the program ends on a signal, and every one of these
// signals ends it with 1 (after the port and the terminal were put back).
TEST_F(VeldwipeRun, PrintedLinesReachAPipeBeforeAnEndOnASignal) {
    for (int number : {SIGTERM, SIGQUIT, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        root_.add_file("PLC:A");
        start_sim({"--fault", "delay=1:700ms"});  // the login is on its way for a while
        write_erase_file("PLC:A\n");
        ToolProcess tool(options({"DELLIST.ERA", "B9600"}));
        // Waiting for the header puts the signal after the first output but inside the 700 ms in
        // which the login is held back, so nothing else can be printed before the end.
        ASSERT_TRUE(tool.wait_for_output(header("COM1", "9600"), 3000)) << tool.output();
        tool.signal(number);
        EXPECT_EQ(tool.wait(5000), 1);
        EXPECT_EQ(tool.output(), header("COM1", "9600"));
        // Ends this pass's simulator so that the next signal gets a fresh one with its own delayed
        // first answer.
        sim_.reset();
    }
}

TEST_F(VeldwipeRun, LineTraceShowsTheRunWithoutTheAccessCode) {
    root_.add_file("PLC:A");
    start_sim();
    write_erase_file("PLC:A Y\n");
    ToolProcess::Options o = options({"DELLIST.ERA"});
    std::string trace = (work_ / "trace.txt").string();
    o.env["ZEM_TRACE"] = trace;
    std::string output;
    EXPECT_EQ(run_tool(o, "", output), 0);
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // These samples cover both directions: the ENQ that opens an exchange (05), the answer DLE "0"
    // (10 30), and the telegrams from login to logout.
    for (const char* expected :
         {"PC>CTL 05\n", "CTL>PC 10 30\n", "PC>CTL telegram A_LG ", "PC>CTL telegram C_FA ",
          "CTL>PC telegram T_OK\n", "PC>CTL telegram C_FD ", "PC>CTL telegram A_LO"}) {
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
    }
    // The code must not appear as plain text or in either hex spelling, run together or with
    // spaces. The five 2a bytes looked for at the end are asterisks, which shows that the field is
    // traced in masked form and not merely left out.
    EXPECT_EQ(all.find(kCode), std::string::npos);
    EXPECT_EQ(all.find(hex_of(kCode)), std::string::npos);
    EXPECT_EQ(all.find("34 30 32 31 39"), std::string::npos);
    EXPECT_NE(all.find("2a2a2a2a2a"), std::string::npos);
}

// A terminal as standard input, set up as a shell leaves it: line editing, echo, signals.
class TerminalInput : public VeldwipeRun {
   protected:
    // Only the input moves to the terminal. The output is still collected by ToolProcess, so
    // whatever shows up on the terminal itself can only be echo.
    ToolProcess::Options on_terminal(std::vector<std::string> args) {
        ToolProcess::Options o = options(std::move(args));
        o.terminal = terminal_.slave_path();
        return o;
    }
    void expect_terminal_put_back() { terminal_.expect_put_back(); }

    ShellTerminal terminal_;
};

TEST_F(TerminalInput, OneKeyWithoutEnterOrEcho) {
    root_.add_file("PLC:A");
    start_sim();
    write_erase_file("PLC:A\n");
    ToolProcess tool(on_terminal({"DELLIST.ERA"}));
    // The key is typed only after the question is out, when the tool has already switched the
    // terminal to single keys without echo.
    ASSERT_TRUE(tool.wait_for_output(question("PLC:A"), 5000));
    terminal_.type(std::string("y"));
    EXPECT_EQ(tool.wait(5000), 0);
    EXPECT_EQ(tool.output(),
              header("COM1", "9600") + question("PLC:A") + "y\n" + erased("PLC:A") + "\n");
    EXPECT_TRUE(terminal_.shown(1, 100).empty());  // the key was not echoed
    expect_terminal_put_back();
    EXPECT_FALSE(root_.exists("PLC:A"));
}

TEST_F(TerminalInput, CtrlCEndsWithOneAndPutsTerminalAndPortBack) {
    root_.add_file("PLC:A");
    start_sim();
    write_erase_file("PLC:A\n");
    // Gives the port settings that differ from the raw ones the tool needs, so that putting them
    // back can be told from leaving them alone.
    const termios found = make_port_cooked(sim().device());
    {
        // The inner block ends the process object before the port settings are compared and before
        // the second run opens the same port.
        ToolProcess tool(on_terminal({"DELLIST.ERA"}));
        ASSERT_TRUE(tool.wait_for_output(question("PLC:A"), 5000));
        // While the tool runs the port is raw at the control's rate.
        termios running = port_settings(sim().device());
        EXPECT_EQ(running.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(cfgetospeed(&running), static_cast<speed_t>(B9600));
        // 0x03 is the byte that a terminal sends for Ctrl-C.
        terminal_.type(std::string("\x03"));
        EXPECT_EQ(tool.wait(5000), 1);
        expect_terminal_put_back();
    }
    expect_same_port(port_settings(sim().device()), found);
    EXPECT_TRUE(root_.exists("PLC:A"));

    // The port was released: the next run has it at once.
    std::string output;
    // The first run ended before any answer, so PLC:A is still there to be asked about and erased.
    EXPECT_EQ(run({"DELLIST.ERA"}, "y", output), 0);
    EXPECT_TRUE(output.ends_with(erased("PLC:A") + "\n")) << output;
}

TEST_F(TerminalInput, OutputReaderGoneEndsWithOneAndPutsTerminalBack) {
    root_.add_file("PLC:A");
    start_sim();
    write_erase_file("PLC:A\n");
    ToolProcess tool(on_terminal({"DELLIST.ERA"}));
    ASSERT_TRUE(tool.wait_for_output(question("PLC:A"), 5000));
    tool.close_output();  // as `veldwipe ... | head -1` does once it has its line
    // The closed output is noticed only at the next write. The key makes the tool echo its answer,
    // and that write fails; the run must then end with 1 although 'n' is a valid answer.
    terminal_.type(std::string("n"));
    EXPECT_EQ(tool.wait(5000), 1);
    expect_terminal_put_back();
}

TEST_F(VeldwipeRun, TerminateSignalDuringTheQuestionEndsWithOne) {
    root_.add_file("PLC:A");
    start_sim();
    write_erase_file("PLC:A\n");
    ToolProcess tool(options({"DELLIST.ERA"}));
    ASSERT_TRUE(tool.wait_for_output(question("PLC:A"), 5000));
    // Here the signal arrives while the tool waits for a key, not during an exchange with the
    // control. It must end the wait without counting as a Yes, so the file stays.
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(5000), 1);
    EXPECT_TRUE(root_.exists("PLC:A"));
}

}  // namespace
