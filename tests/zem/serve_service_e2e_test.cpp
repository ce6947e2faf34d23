// SPDX-License-Identifier: Apache-2.0
// zem serve as a service, against the simulated control on pseudo-terminals: the wait for a
// request has no limit whatever standard input is; a control that is not there yet, or that
// goes and comes back on the same device path, is served once it answers; two machines each
// served from their own folder; the lines for the journal; SIGHUP; the systemd unit.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/pty_pair.h"
#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

bool wait_for_error(ToolProcess& tool, const std::string& text, int timeout_ms,
                    std::size_t times = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (count_of(tool.error_output(), text) < times) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class ServeService : public ZemTool {
   protected:
    void write_script(const std::string& name, const std::string& steps) {
        write_local(name, steps);
    }
    std::string script(const std::string& name) const { return (work_ / name).string(); }
    // Written whole and then put in place, as an editor does: a reader never sees half.
    void write_machines(const std::string& text) {
        fs::path folder = work_ / "config" / "zem";
        fs::create_directories(folder);
        std::ofstream(folder / "machines.new", std::ios::binary) << text;
        fs::rename(folder / "machines.new", folder / "machines.toml");
    }
};

TEST_F(ServeService, ALongSilenceWithoutATerminalIsNoFailureAndLinesGoToTheJournal) {
    fs::create_directories(work_ / "served" / "NC");
    write_local("served/NC/P1.H", "G1\n");
    // The control says nothing for twice the reply wait (the limit and a second), then asks for
    // files: one as text, one with a type byte no transfer has, one with a byte after the type.
    write_script("s.script",
                 "wait-for A_LG\n"
                 "pause 4s\n"
                 "request-file \\NC\\P1.H fetched.bin\n"
                 "send R_FL \"\\NC\\P1.H\" 7\n"
                 "expect T_ER 50\n"
                 "send R_FL \"\\NC\\P1.H\" 1 0\n"
                 "expect T_ER 50\n");
    start_sim({"--script", script("s.script")});
    std::string log = (work_ / "serve.log").string();
    ToolProcess::Options o = options({"serve", "served", "--log", log},
                                     {{"ZEM_REPLY_TIMEOUT", "1"}, {"JOURNAL_STREAM", "8:12345"}});
    o.terminal = "/dev/null";  // standard input: no key can ever come
    ToolProcess tool(o);
    ASSERT_TRUE(sim().wait_for_line("SCRIPT done", 25000)) << tool.error_output();
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
    EXPECT_EQ(sim().stop(), 0);  // played without a mismatch
    EXPECT_EQ(read_file(work_ / "fetched.bin"), std::string("G1\0", 3));
    EXPECT_EQ(tool.output(),
              "<6>R_FL \\NC\\P1.H: done\n"
              "<5>R_FL \\NC\\P1.H: Parameter errror\n"
              "<5>R_FL \\NC\\P1.H: Parameter errror\n");
    std::string err = tool.error_output();
    EXPECT_EQ(err.rfind("<6>zem: serve: serving served as C: on " + sim().device() +
                            " at the rate found by probing\n",
                        0),
              0u)
        << err;
    EXPECT_TRUE(
        has(err, "<6>zem: serve: the control answers on " + sim().device() + " at 9600 baud\n"))
        << err;
    EXPECT_FALSE(has(err, "No response")) << err;
    EXPECT_EQ(pc_mnemonics().back(), "A_LO");

    std::istringstream lines(read_file(log));
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["command"], "serve");
    EXPECT_EQ(records[0]["direction"], "to-control");
    EXPECT_EQ(records[0]["remote"], "R_FL \\NC\\P1.H");
    EXPECT_EQ(records[0]["result"], 0);
    EXPECT_EQ(records[0]["bytes"], 4);  // as the library counts text: "G1" and CR LF
    EXPECT_EQ(records[1]["result"], 50);
    EXPECT_EQ(records[1]["bytes"], 0);
}

TEST_F(ServeService, AControlThatComesLaterOrComesBackIsServed) {
    fs::create_directories(work_ / "served" / "NC");
    write_local("served/NC/P1.H", "G1\n");
    write_script("s.script", "wait-for A_LG\nrequest-file \\NC\\P1.H fetched.bin\n");
    const std::string device = (work_ / "line").string();
    ToolProcess tool(options({"serve", "served", "--device", device, "-b", "9600"},
                             {{"ZEM_REPLY_TIMEOUT", "2"}}));
    tool.close_input();
    ASSERT_TRUE(wait_for_error(tool, device + " cannot be opened: waiting for it", 10000))
        << tool.error_output();

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        fs::remove(work_ / "fetched.bin");
        start_sim({"--link", device, "--script", script("s.script")});
        ASSERT_TRUE(sim().wait_for_line("SCRIPT done", 20000)) << tool.error_output();
        EXPECT_EQ(read_file(work_ / "fetched.bin"), std::string("G1\0", 3));
        sim().stop();  // the control goes: its device path goes with it
        ASSERT_TRUE(wait_for_error(tool, "the line to the control failed", 10000, start))
            << tool.error_output();
    }
    ASSERT_TRUE(wait_for_error(tool, "waiting for it", 10000, 3));
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
    EXPECT_EQ(tool.output(), "R_FL \\NC\\P1.H: done\nR_FL \\NC\\P1.H: done\n");
    std::string err = tool.error_output();
    // Each change said once: gone, back, gone, back, gone.
    EXPECT_EQ(count_of(err, "cannot be opened"), 3u) << err;
    EXPECT_EQ(count_of(err, "zem: cannot open " + device + " (COM1): No such file or directory"),
              3u)
        << err;
    EXPECT_EQ(count_of(err, "the control answers"), 2u) << err;
}

TEST_F(ServeService, TwoMachinesEachServedFromTheirOwnFolder) {
    fs::create_directories(work_ / "left" / "NC");
    fs::create_directories(work_ / "right" / "NC");
    write_local("left/NC/L.H", "LEFT\n");
    write_local("right/NC/R.H", "RIGHT\n");
    write_script("left.script",
                 "wait-for A_LG\n"
                 "request-file \\NC\\L.H left-got.bin\n"
                 "send R_FL \"\\NC\\R.H\"\n"
                 "expect T_ER 32\n"
                 "send R_FL \"\\..\\right\\NC\\R.H\"\n"
                 "expect T_ER 32\n");
    write_script("right.script",
                 "wait-for A_LG\n"
                 "request-file \\NC\\R.H right-got.bin\n"
                 "send R_FL \"\\..\\left\\NC\\L.H\"\n"
                 "expect T_ER 32\n");
    SimRoot other_root;
    SimControl left({"--script", script("left.script")}, root_.path());
    SimControl right({"--script", script("right.script")}, other_root.path());
    write_machines("[left]\ndevice = \"" + left.device() + "\"\nserve = \"" +
                   (work_ / "left").string() + "\"\n\n[right]\ndevice = \"" + right.device() +
                   "\"\nbaud = 9600\nserve = \"" + (work_ / "right").string() + "\"\n");
    std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", (work_ / "config").string()}};
    ToolProcess serve_left(options({"-m", "left", "serve"}, env));
    ToolProcess serve_right(options({"serve", "-m", "right"}, env));
    serve_left.close_input();
    serve_right.close_input();
    EXPECT_TRUE(left.wait_for_line("SCRIPT done", 15000)) << serve_left.error_output();
    EXPECT_TRUE(right.wait_for_line("SCRIPT done", 15000)) << serve_right.error_output();
    serve_left.signal(SIGTERM);
    serve_right.signal(SIGTERM);
    EXPECT_EQ(serve_left.wait(10000), 0);
    EXPECT_EQ(serve_right.wait(10000), 0);
    EXPECT_EQ(left.stop(), 0);
    EXPECT_EQ(right.stop(), 0);
    EXPECT_EQ(read_file(work_ / "left-got.bin"), std::string("LEFT\0", 5));
    EXPECT_EQ(read_file(work_ / "right-got.bin"), std::string("RIGHT\0", 6));
    EXPECT_TRUE(has(serve_left.error_output(),
                    "serving " + (work_ / "left").string() + " as C: for left on " + left.device()))
        << serve_left.error_output();
    EXPECT_TRUE(has(serve_right.error_output(), "for right on " + right.device() + " at 9600 baud"))
        << serve_right.error_output();
}

TEST_F(ServeService, HangUpReadsTheMachinesFileAgain) {
    fs::create_directories(work_ / "first" / "NC");
    fs::create_directories(work_ / "second" / "NC");
    write_local("second/NC/S.H", "SECOND\n");
    write_script("s.script",
                 "wait-for A_LG\n"
                 "send R_FL \"\\NC\\S.H\"\n"
                 "expect T_ER 32\n"
                 "pause 8s\n"
                 "request-file \\NC\\S.H got.bin\n");
    start_sim({"--script", script("s.script")});
    auto machines = [&](const std::string& folder) {
        write_machines("[mill3]\ndevice = \"" + sim().device() + "\"\nserve = \"" +
                       (work_ / folder).string() + "\"\n");
    };
    machines("first");
    ToolProcess tool(
        options({"-m", "mill3", "serve"}, {{"XDG_CONFIG_HOME", (work_ / "config").string()}}));
    tool.close_input();
    ASSERT_TRUE(sim().wait_for_line("SCRIPT line 4", 10000)) << tool.error_output();
    write_machines("[mill3]\ndevice = \"" + sim().device() + "\"\nbauds = 1\n");
    tool.signal(SIGHUP);  // a file with a fault: the service goes on as before
    ASSERT_TRUE(wait_for_error(tool, "unknown key", 5000)) << tool.error_output();
    machines("second");
    tool.signal(SIGHUP);
    ASSERT_TRUE(wait_for_error(
        tool, "read the machines file again: serving " + (work_ / "second").string(), 5000))
        << tool.error_output();
    ASSERT_TRUE(sim().wait_for_line("SCRIPT done", 15000)) << tool.error_output();
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
    EXPECT_EQ(sim().stop(), 0);
    EXPECT_EQ(read_file(work_ / "got.bin"), std::string("SECOND\0", 7));
}

// A device that is there but where nothing answers: said once, tried again and again, and
// SIGTERM ends the tries at once. On a terminal the lines carry the time.
TEST_F(ServeService, AControlThatDoesNotAnswerIsTriedAgainAndSaidOnce) {
    fs::create_directories(work_ / "served");
    PtyPair silent;
    ShellTerminal terminal;
    ToolProcess::Options o = options({"serve", "served", "--device", silent.slave_path()});
    o.error_terminal = terminal.slave_path();
    ToolProcess tool(o);
    tool.close_input();
    std::string shown;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string said = "does not answer (No response from ZEM): trying again";
    while (!has(shown, said) && std::chrono::steady_clock::now() < deadline) {
        std::vector<std::uint8_t> bytes = terminal.shown(4096, 100);
        shown.append(bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(has(shown, said)) << shown;
    // One more try at least after the pause of 1 s (a try takes about 1.3 s).
    std::vector<std::uint8_t> knocks = silent.read(100000, 3000);
    std::vector<std::uint8_t> bytes = terminal.shown(4096, 100);
    shown.append(bytes.begin(), bytes.end());
    EXPECT_EQ(count_of(shown, "does not answer"), 1u) << shown;
    // Each try knocks at every rate with ENQ: the first try's knocks and the next one's.
    EXPECT_GE(std::count(knocks.begin(), knocks.end(), 0x05), 2 * 12);
    auto stop = std::chrono::steady_clock::now();
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(10000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(4));
    // "2026-12-21 16:30:05 zem: serve: serving served as C: ...".
    std::size_t line = shown.find("zem: serve: serving served");
    ASSERT_NE(line, std::string::npos) << shown;
    ASSERT_GE(line, 20u);
    std::string stamp = shown.substr(line - 20, 20);
    EXPECT_TRUE(stamp[4] == '-' && stamp[7] == '-' && stamp[10] == ' ' && stamp[13] == ':' &&
                stamp[16] == ':' && stamp[19] == ' ')
        << stamp;
}

// What serve tells systemd, read from a notification socket of the test's own: ready as soon
// as it waits for the control, alive while it waits, stopping at SIGTERM.
TEST_F(ServeService, ToldTheServiceManagerReadyAliveAndStopping) {
    fs::create_directories(work_ / "served");
    std::string socket_path = (work_ / "notify").string();
    int listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ToolProcess tool(options({"serve", "served"},
                             {{"NOTIFY_SOCKET", socket_path}, {"WATCHDOG_USEC", "1000000"}}));
    tool.close_input();  // no control: serve waits for one, and says it is ready meanwhile
    std::vector<std::string> notices;
    auto receive = [&](const std::string& wanted, std::size_t times) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::count_if(notices.begin(), notices.end(), [&](const std::string& n) {
                   return has(n, wanted);
               }) < static_cast<long>(times)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd watched{listener, POLLIN, 0};
            if (poll(&watched, 1, 100) <= 0) continue;
            char datagram[512];
            ssize_t n = recv(listener, datagram, sizeof datagram, 0);
            if (n > 0) notices.emplace_back(datagram, static_cast<std::size_t>(n));
        }
        return true;
    };
    EXPECT_TRUE(receive("READY=1", 1)) << tool.error_output();
    EXPECT_TRUE(receive("WATCHDOG=1", 2)) << tool.error_output();
    tool.signal(SIGTERM);
    EXPECT_TRUE(receive("STOPPING=1", 1));
    EXPECT_EQ(tool.wait(10000), 0) << tool.error_output();
    close(listener);
    EXPECT_TRUE(has(notices.front(), "STATUS=waiting for the control")) << notices.front();
}

// The unit file as systemd reads it, with ExecStart at the built program.
TEST(ServeUnit, PassesSystemdsOwnCheck) {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    std::string pattern = (fs::temp_directory_path() / "zem_unit_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path dir = pattern;
    std::string unit =
        read_file(fs::path(ZEM_SOURCE_DIR) / "packaging" / "systemd" / "zem-serve@.service.in");
    ASSERT_FALSE(unit.empty());
    const std::string mark = "@ZEM_BINDIR@";
    fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    for (std::size_t at = unit.find(mark); at != std::string::npos; at = unit.find(mark)) {
        unit.replace(at, mark.size(), bin.string());
    }
    std::ofstream(dir / "zem-serve@.service") << unit;
    std::string command = "cd '" + dir.string() +
                          "' && systemd-analyze verify --man=no 'zem-serve@mill3.service' > "
                          "verify.txt 2>&1";
    int status = std::system(command.c_str());
    std::string said = read_file(dir / "verify.txt");
    fs::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    // systemd only warns of a setting it cannot use: none may name the unit.
    EXPECT_FALSE(has(said, "zem-serve@")) << said;
    for (const char* setting :
         {"Type=notify", "WatchdogSec=", "Restart=on-failure", "SupplementaryGroups=dialout",
          "ProtectSystem=strict", "ReadWritePaths=", "NoNewPrivileges=yes", "PrivateTmp=yes",
          "ExecStart="}) {
        EXPECT_TRUE(has(unit, std::string("\n") + setting)) << setting;
    }
}

}  // namespace
}  // namespace zem_test
