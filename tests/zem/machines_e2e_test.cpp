// SPDX-License-Identifier: Apache-2.0
// Machines by name from a machines file in a scratch XDG_CONFIG_HOME, run against the
// simulated control: -m and ZEM_MACHINE choose the device and the rate, the command line wins,
// files that cannot be used stop the run before anything is opened; the access code from a
// file, the terminal and the environment (wiped there); the machine's transfer log.
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

// Writes a machines file below a scratch configuration directory and runs zem with it, to see
// which source of a setting wins: the command line, the environment or the machine. The fixture
// builds the file's text from the simulated control's device, so start_sim has to come before
// machine(). zem_config points ZEM_COM1 at a device that does not exist, which leaves the machine
// or --device to name a usable one. Wrong files and wrong access codes are judged by message and
// exit code, and by the control's telegram count where nothing may be sent.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Waits until the tool's standard error holds `text`.
bool wait_for_error(ToolProcess& tool, const std::string& text, int timeout_ms) {
    // The steady clock is not moved by changes of the system time, so the limit holds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The text is looked for before the deadline is checked, so output that is already there
    // counts even with a timeout of 0.
    while (!has(tool.error_output(), text)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Adds the scratch configuration to the common fixture. The machines file lies in work_ and is
// replaced as a whole by each write_machines.
class Machines : public ZemTool {
   protected:
    fs::path machines_file() const { return work_ / "config" / "zem" / "machines.toml"; }
    void write_machines(const std::string& text) {
        // The directories must exist first, because an ofstream does not create them.
        fs::create_directories(machines_file().parent_path());
        std::ofstream(machines_file(), std::ios::binary) << text;
    }
    // A run with the scratch configuration and no ZEM_COM1: only the machine names a device.
    ZemResult zem_config(std::vector<std::string> args,
                         std::map<std::string, std::string> env = {}) {
        // Both settings are assigned after the caller's map has come in, so they replace entries
        // of the same name in it.
        env["XDG_CONFIG_HOME"] = (work_ / "config").string();
        env["ZEM_COM1"] = kNoDevice;
        return zem(std::move(args), std::move(env));
    }
    std::string machine(const std::string& name, const std::string& rest = "") {
        return "[" + name + "]\ndevice = \"" + sim().device() + "\"\n" + rest;
    }
};

TEST_F(Machines, ABackupCoversTheMachinesDrivesUnlessDrivesAreGiven) {
    root_.add_file("PLC:A.SYS", "abc");
    root_.add_file("NC:P1.NC", "G01");
    root_.add_file("TOOL:T.DAT", "t");
    start_sim({"--drive", "PLC:"});
    // The list names NC only. PLC is expected in the backup because it is the control's current
    // drive, and TOOL must be left out.
    write_machines(machine("mill3", "drives = [\"NC\"]\n"));

    ZemResult by_machine = zem_config({"-m", "mill3", "backup", "bk"});
    EXPECT_EQ(by_machine.code, 0) << by_machine.err;
    EXPECT_TRUE(fs::exists(work_ / "bk" / "PLC" / "A.SYS"));  // the current drive, always
    EXPECT_TRUE(fs::exists(work_ / "bk" / "NC" / "P1.NC"));   // the machine's drive
    EXPECT_FALSE(fs::exists(work_ / "bk" / "TOOL"));

    // With --drive the machine's list no longer counts, so NC must be missing although the file
    // still names it.
    ZemResult given = zem_config({"-m", "mill3", "backup", "--drive", "TOOL", "bk2"});
    EXPECT_EQ(given.code, 0) << given.err;
    EXPECT_TRUE(fs::exists(work_ / "bk2" / "TOOL" / "T.DAT"));
    EXPECT_FALSE(fs::exists(work_ / "bk2" / "NC"));  // --drive replaces the machine's drives
}

TEST_F(Machines, TheMachineGivesDeviceAndRateAndTheCommandLineWins) {
    root_.add_file("PLC:A.SYS", "abc");
    start_sim({"--baud", "19200"});
    // lathe is a second machine that is of no use for reaching the control: a run that picked it
    // would fail. It also has no baud and a path with ~, which the listing at the end needs.
    write_machines(machine("mill3", "baud = 19200\ndrives = [\"NC\", \"PLC:\"]\n") +
                   "\n[lathe]\ndevice = \"socket://127.0.0.1:1\"\nserve = \"~/nc\"\n");

    ZemResult by_option = zem_config({"-m", "mill3", "-v", "ls", "PLC:\\"});
    EXPECT_EQ(by_option.code, 0) << by_option.err;
    EXPECT_TRUE(has(by_option.out, "A.SYS"));
    EXPECT_TRUE(has(by_option.err, "(" + sim().device() + ") at 19200 baud")) << by_option.err;

    ZemResult by_variable = zem_config({"ls", "PLC:\\"}, {{"ZEM_MACHINE", "mill3"}});
    EXPECT_EQ(by_variable.code, 0) << by_variable.err;
    EXPECT_TRUE(has(by_variable.out, "A.SYS"));

    // -m over ZEM_MACHINE, and --device over the machine's device.
    ZemResult chosen = zem_config({"-m", "mill3", "ls", "PLC:\\"}, {{"ZEM_MACHINE", "lathe"}});
    // Success means that mill3 was used, as the lathe named in the environment leads to no
    // control.
    EXPECT_EQ(chosen.code, 0) << chosen.err;
    ZemResult device = zem_config({"-m", "mill3", "--device", kNoDevice, "ls", "PLC:\\"});
    EXPECT_EQ(device.code, 3);
    EXPECT_TRUE(has(device.err, kNoDevice)) << device.err;
    // A rate on the command line over the machine's: the control does not hear 9600.
    ZemResult rate = zem_config({"-m", "mill3", "-b", "9600", "ls", "PLC:\\"});
    // The rate is given, so zem may not probe for another one; with no answer at 9600 it ends with
    // 3, the same code as for a device that cannot be opened.
    EXPECT_EQ(rate.code, 3) << rate.err;

    ZemResult listed = zem_config({"machines"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_TRUE(has(listed.out, "mill3")) << listed.out;
    // The file says "PLC:" with a colon and the listing shows PLC, so drive names are brought to
    // one form.
    EXPECT_TRUE(has(listed.out, "NC,PLC")) << listed.out;
    ZemResult json = zem_config({"machines", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 2u);
    // mill3 comes first in the file but second in the list, after lathe, so the output does not
    // follow the order of the file.
    EXPECT_EQ(list[1]["name"], "mill3");
    EXPECT_EQ(list[1]["device"], sim().device());
    EXPECT_EQ(list[1]["baud"], 19200);
    EXPECT_EQ(list[1]["drives"], nlohmann::json({"NC", "PLC"}));
    EXPECT_EQ(list[1]["file"], machines_file().string());
    // A rate that the file does not give is written as null and is not left out.
    EXPECT_TRUE(list[0]["baud"].is_null());
    EXPECT_EQ(list[0]["serve"], std::string(getenv("HOME")) + "/nc");
}

TEST_F(Machines, FilesThatCannotBeUsedSayFileLineAndKeyAndOpenNothing) {
    root_.add_file("PLC:A.SYS");
    start_sim();
    const std::string file = machines_file().string();
    struct Case {
        std::string text;
        std::string said;
    };
    const Case cases[] = {
        {machine("mill3", "bauds = 9600\n"),
         file + ":3: mill3.bauds: unknown key (a machine has device, baud, drives, login, "
                "access-code-file, serve, log)"},
        {machine("mill3", "baud = 1234\n"), file + ":3: mill3.baud: give one of the rates"},
        {machine("mill3", "baud = \"9600\"\n"), file + ":3: mill3.baud: give one of the rates"},
        {machine("mill3", "drives = \"NC\"\n"), file + ":3: mill3.drives: give a list"},
        {machine("mill3", "serve = \"served\"\n"), file + ":3: mill3.serve: give an absolute path"},
        {machine("mill3", "[mill3.more]\nx = 1\n"), file + ":3: mill3.more: unknown key"},
        {"[mill3]\nbaud = 9600\n", file + ":1: mill3.device: missing"},
        {"mill3 = \"x\"\n", file + ":1: mill3: not a machine"},
        {machine("mill3") + "[mill3\n", file + ":3: not a TOML file"},
        {machine("other"), "no machine mill3 in " + file + " or /etc/zem/machines.toml"},
    };
    for (const Case& c : cases) {
        write_machines(c.text);
        ZemResult r = zem_config({"-m", "mill3", "rm", "PLC:A.SYS"});
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.code, 2);
        // Only the beginning is compared, since some messages go on after the part given here.
        EXPECT_EQ(r.err.rfind("zem: " + c.said, 0), 0u) << r.err;
        // Exactly one line end: the error is told once, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The machines command takes no -m, yet it has to read the whole file and so fails on it in
    // the same way.
    write_machines("[mill3\n");
    ZemResult listed = zem_config({"machines"});
    EXPECT_EQ(listed.code, 2);
    EXPECT_TRUE(has(listed.err, file + ":1: not a TOML file")) << listed.err;
    // No telegram from any of the runs: the machines file is judged before the control is spoken
    // to.
    EXPECT_TRUE(sim().telegram_lines().empty());
    EXPECT_TRUE(root_.exists("PLC:A.SYS"));
}

TEST_F(Machines, TheAccessCodeComesFromAFileOfTheOwnerAlone) {
    root_.add_file("PLC:A.SYS", "", true);
    root_.add_file("PLC:B.SYS", "", true);
    start_sim();
    fs::path code = work_ / "code";
    // The file ends in a line feed, as an editor would leave it. The code is accepted below only
    // if that byte is not taken as part of it.
    std::ofstream(code) << kCode << "\n";
    fs::permissions(code, fs::perms::owner_read | fs::perms::owner_write);
    fs::path wrong = work_ / "wrong";
    std::ofstream(wrong) << "999\n";
    // Readable by the owner alone, so this file passes the check of its mode and fails only by the
    // code it holds.
    fs::permissions(wrong, fs::perms::owner_read);
    write_machines(machine("mill3", "access-code-file = \"" + code.string() + "\"\n"));

    // The machine's file.
    ZemResult from_machine = zem_config({"-m", "mill3", "unprotect", "PLC:A.SYS"});
    EXPECT_EQ(from_machine.code, 0) << from_machine.err;
    EXPECT_FALSE(root_.write_protected("PLC:A.SYS"));
    // The command line's file over the environment over the machine's: a wrong code is refused.
    ZemResult from_option =
        zem_config({"-m", "mill3", "--access-code-file", wrong.string(), "unprotect", "PLC:B.SYS"},
                   {{"ZEM_ACCESS_CODE", kCode}});
    // The environment holds the right code here, so a failure shows that the option's file was
    // used in its place.
    EXPECT_EQ(from_option.code, 1) << from_option.err;
    ZemResult from_variable =
        zem_config({"-m", "mill3", "unprotect", "PLC:B.SYS"}, {{"ZEM_ACCESS_CODE", "999"}});
    // The reverse case: the machine's file has the right code, and the wrong one from the
    // environment wins over it.
    EXPECT_EQ(from_variable.code, 1) << from_variable.err;
    EXPECT_TRUE(root_.write_protected("PLC:B.SYS"));
    // The runs so far did talk to the control. The count is kept so that the three refused runs
    // below can be shown to add nothing.
    std::size_t sent = sim().telegram_lines().size();

    // Owner read and write is 0600; with read for the group (0040) and for others (0004) it
    // becomes the 0644 of the message.
    fs::permissions(code, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    ZemResult open_to_others = zem_config({"-m", "mill3", "unprotect", "PLC:B.SYS"});
    EXPECT_EQ(open_to_others.code, 1);
    EXPECT_EQ(open_to_others.err,
              "zem: unprotect: access-code-file of machine mill3: " + code.string() +
                  ": open to others than its owner (mode 0644): chmod 600 it\n");
    fs::path link = work_ / "link";
    // The link leads to a file whose own mode is acceptable, so what is refused is the link and
    // not its target.
    fs::create_symlink(wrong, link);
    ZemResult linked = zem_config({"--access-code-file", link.string(), "unprotect", "PLC:B.SYS"},
                                  {{"ZEM_COM1", sim().device()}});
    EXPECT_EQ(linked.code, 1);
    EXPECT_TRUE(has(linked.err, "a symbolic link")) << linked.err;
    ZemResult missing =
        zem_config({"--access-code-file", (work_ / "none").string(), "protect", "PLC:B.SYS"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(has(missing.err, "No such file or directory")) << missing.err;
    EXPECT_EQ(sim().telegram_lines().size(), sent);  // nothing opened for any of them
    // The code must not appear in what zem prints, neither when it is accepted nor when it is
    // refused.
    for (const ZemResult* r : {&from_machine, &from_option, &from_variable, &open_to_others}) {
        EXPECT_FALSE(has(r->err + r->out, kCode));
    }
}

class MachinesOnTerminal : public Machines {
   protected:
    // Stands in for the user's terminal: the test types into it and reads back what it showed.
    ShellTerminal terminal_;
};

TEST_F(MachinesOnTerminal, TheAccessCodeIsAskedForWithoutEcho) {
    root_.add_file("PLC:A.SYS", "", true);
    start_sim();
    ToolProcess::Options o = options({"unprotect", "PLC:A.SYS"});
    o.terminal = terminal_.slave_path();
    ToolProcess tool(o);
    // Typing has to wait for the prompt; before it, the echo might still be on and the code would
    // be shown.
    ASSERT_TRUE(wait_for_error(tool, "Access code of the control: ", 10000));
    EXPECT_EQ(terminal_.settings().c_lflag & ECHO, 0u);
    // The line end stands for the Enter key and completes the entry.
    terminal_.type(std::string(kCode) + "\n");
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
    EXPECT_FALSE(root_.write_protected("PLC:A.SYS"));
    // Read after zem has ended, so it covers what the terminal showed during the whole run.
    std::vector<std::uint8_t> shown = terminal_.shown(4096, 200);
    EXPECT_FALSE(has(std::string(shown.begin(), shown.end()), kCode));
    EXPECT_FALSE(has(tool.error_output() + tool.output(), kCode));
    terminal_.expect_put_back();
}

TEST_F(Machines, TheAccessCodeLeavesTheEnvironmentAsZemStarts) {
    start_sim();
    fs::create_directories(work_ / "served");
    const std::string secret = "7305518862";
    // serve keeps running, which leaves time to look at the process from outside. The second
    // variable is a control sample: it must stay visible.
    ToolProcess tool(
        options({"serve", "served"}, {{"ZEM_ACCESS_CODE", secret}, {"ZEM_TEST_MARK", "visible"}}));
    tool.close_input();
    // By the time this message appears zem is past its start, so the code should have been wiped.
    ASSERT_TRUE(wait_for_error(tool, "the control answers", 10000)) << tool.error_output();
    // Linux serves this file from the memory in which the process got its environment. Taking a
    // variable off the list with unsetenv leaves those bytes there; they must be overwritten. The
    // process has to be alive for the read.
    std::string environment = read_file("/proc/" + std::to_string(tool.pid()) + "/environ");
    EXPECT_TRUE(has(environment, "ZEM_TEST_MARK=visible"));
    EXPECT_FALSE(has(environment, secret));
    tool.signal(SIGTERM);
    // SIGTERM is a normal end for serve, so the code is 0 and not 143.
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
}

TEST_F(Machines, TheMachinesLogGetsOneLinePerOperationWithTheMachinesName) {
    root_.add_file("PLC:A.SYS");
    root_.add_file("PLC:B.SYS");
    start_sim();
    fs::path log = work_ / "transfers.log";
    write_machines(machine("mill3", "log = \"" + log.string() + "\"\n"));
    EXPECT_EQ(zem_config({"-m", "mill3", "rm", "PLC:A.SYS"}).code, 0);
    fs::path other = work_ / "other.log";
    // --log replaces the machine's log for this run and does not add a second one.
    EXPECT_EQ(zem_config({"-m", "mill3", "--log", other.string(), "rm", "PLC:B.SYS"}).code, 0);
    std::istringstream lines(read_file(log));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    nlohmann::json record = nlohmann::json::parse(line);
    EXPECT_EQ(record["machine"], "mill3");
    EXPECT_EQ(record["device"], sim().device());
    EXPECT_EQ(record["remote"], "PLC:A.SYS");
    // There is no second line, so one rm wrote exactly one record.
    EXPECT_FALSE(std::getline(lines, line));  // the second went to --log
    EXPECT_TRUE(has(read_file(other), "PLC:B.SYS"));
}

}  // namespace
}  // namespace zem_test
