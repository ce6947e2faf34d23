// SPDX-License-Identifier: Apache-2.0
// zem tui in a real terminal against the simulated control: tmux runs it in a pane of its own
// server, send-keys types, capture-pane reads the screen back, and the files of the PC's
// folder and of the control show what each key did. The terminal must be as before however
// the screen ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/screen/tmux_session.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr char kCode[] = "40219";
// The terminal state that must come back: main screen, cursor shown, autowrap on.
constexpr const char* kStateFormat = "#{alternate_on} #{cursor_flag} #{wrap_flag}";
constexpr const char* kStateOutside = "0 1 1";

std::string bin_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

std::string binary_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The screen in a tmux pane: the PC's folder beside the simulated control's PLC:\.
//   PC pane:      ..  M1.H  M2.H  M3.H  send.bin
//   control pane: SUB  CYCLE.SYS  LOCKED.H (protected)  PART1.H
class TuiInTmux : public ::testing::Test {
   protected:
    void start(int columns = 80, int rows = 25, std::vector<std::string> sim_args = {}) {
        root_.add_file("PLC:CYCLE.SYS", cycle_);
        root_.add_file("PLC:LOCKED.H", "locked\n", true);
        root_.add_file("PLC:PART1.H", "G01 X1\nG02 Y2\n");
        root_.add_directory("PLC:SUB");
        sim_args.insert(sim_args.end(), {"--access-code", kCode, "--drive", "PLC:\\"});
        sim_ = std::make_unique<SimControl>(sim_args, root_.path());
        tmux_ = std::make_unique<TmuxSession>("true", columns, rows);
        ASSERT_TRUE(tmux_->started()) << "tmux could not start";
        pc_ = fs::path(tmux_->directory()) / "pc";
        fs::create_directory(pc_);
        for (int i = 1; i <= 3; ++i) {
            std::ofstream(pc_ / ("M" + std::to_string(i) + ".H"))
                << "N" << i << " G0\nN" << i << "0 M30\n";
        }
        std::ofstream(pc_ / "send.bin", std::ios::binary) << send_;
    }

    // The pane runs a shell that records `stty -a` before and after zem and says how it ended.
    void run_tui(const std::string& extra_env = "") {
        const std::string dir = tmux_->directory();
        std::string command = "sh -c 'trap : INT; stty -a > " + dir + "/before; cd " +
                              pc_.string() + " && TZ=UTC0 " + extra_env + " " + bin_dir() +
                              "/zem --device " + sim_->device() + " tui; echo exit=$?; stty -a > " +
                              dir + "/after.tmp; mv " + dir + "/after.tmp " + dir +
                              "/after; exec sleep 600'";
        tmux_->run({"respawn-pane", "-k", "-t", "zem", command});
        ASSERT_TRUE(tmux_->wait_for("PART1.H")) << tmux_->screen();
        ASSERT_TRUE(tmux_->wait_for("send.bin")) << tmux_->screen();
    }

    void keys(const std::vector<std::string>& names) { tmux_->keys(names); }
    void type(const std::string& text) { tmux_->type(text); }
    bool wait_for(const std::string& text) { return tmux_->wait_for(text); }
    std::string screen() { return tmux_->screen(); }

    // Moves the active pane's cursor to entry `index` (from 0).
    void cursor_to(int index) {
        keys({"Home"});
        for (int i = 0; i < index; ++i) keys({"Down"});
    }

    void quit_and_expect_terminal_put_back(const char* exit_line = "exit=0") {
        keys({"F10"});
        ASSERT_TRUE(wait_for("Leave zem tui?")) << screen();
        keys({"y"});
        expect_ended(exit_line);
    }

    void expect_ended(const char* exit_line) {
        ASSERT_TRUE(wait_for(exit_line)) << screen();
        const std::string dir = tmux_->directory();
        ASSERT_TRUE(tmux_->wait_for_file(dir + "/after"));
        EXPECT_EQ(tmux_->format(kStateFormat), kStateOutside);
        std::string before = read_bytes(dir + "/before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(read_bytes(dir + "/after"), before);
    }

    const std::string cycle_ = binary_bytes(3000);
    const std::string send_ = binary_bytes(2000).substr(7) + std::string("\0\xff\r\n", 4);
    SimRoot root_;
    std::unique_ptr<SimControl> sim_;
    std::unique_ptr<TmuxSession> tmux_;
    fs::path pc_;
};

// The rows of a capture.
std::vector<std::string> rows_of(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

// The terminal column where `text` begins in `row` (UTF-8), or npos.
std::size_t column_of(const std::string& row, const std::string& text) {
    std::size_t at = row.find(text);
    if (at == std::string::npos) return at;
    std::size_t column = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

// The row that holds `name`, or "".
std::string row_with(const std::string& text, const std::string& name) {
    for (const std::string& row : rows_of(text)) {
        if (row.find(name) != std::string::npos) return row;
    }
    return "";
}

TEST_F(TuiInTmux, PanesListTheFolderAndTheControlAt80x25And120x40) {
    struct Size {
        int columns, rows;
        bool times;  // a wide pane shows the time of day in its list
    };
    for (const Size size : {Size{80, 25, false}, Size{120, 40, true}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        tmux_.reset();
        sim_.reset();
        start(size.columns, size.rows);
        run_tui();
        std::string shown = screen();
        std::vector<std::string> rows = rows_of(shown);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(size.rows)) << shown;
        // The title line: the device, the rate, the control's drive.
        EXPECT_NE(rows[0].find(sim_->device()), std::string::npos) << rows[0];
        EXPECT_NE(rows[0].find("9600 baud"), std::string::npos) << rows[0];
        EXPECT_NE(rows[0].find("control drive PLC:"), std::string::npos) << rows[0];
        // The key line: the names of the keys and what they do.
        for (const char* key : {"F3 View", "F5 Copy", "F6 RenMov", "F7 Mkdir", "F8 Delete",
                                "F9 Protect", "F10 Quit"}) {
            EXPECT_NE(rows.back().find(key), std::string::npos) << rows.back();
        }
        // The panes split the width; the control's directory is in the right pane's edge.
        const std::size_t half = static_cast<std::size_t>(size.columns / 2);
        EXPECT_NE(rows[1].find("PC " + pc_.string()), std::string::npos) << rows[1];
        EXPECT_NE(rows[1].find("Control PLC:\\"), std::string::npos) << rows[1];
        // Directories first, then the files by name; each file with its size and date, the
        // protected file with R.
        const std::vector<std::string> control = {"SUB", "CYCLE.SYS", "LOCKED.H", "PART1.H"};
        const std::vector<std::string> pc = {"..", "M1.H", "M2.H", "M3.H", "send.bin"};
        for (std::size_t i = 0; i < control.size(); ++i) {
            EXPECT_EQ(column_of(rows[2 + i], control[i]), half + 1) << i << "\n" << shown;
        }
        for (std::size_t i = 0; i < pc.size(); ++i) {
            EXPECT_EQ(column_of(rows[2 + i], pc[i]), 1u) << i << "\n" << shown;
        }
        EXPECT_NE(row_with(shown, "SUB").find("<DIR>"), std::string::npos);
        EXPECT_NE(row_with(shown, "CYCLE.SYS").find(" 3000 "), std::string::npos);
        std::string locked = row_with(shown, "LOCKED.H");
        EXPECT_NE(locked.find("R\u2502"), std::string::npos) << locked;
        EXPECT_EQ(row_with(shown, "PART1.H").find("R\u2502"), std::string::npos);
        char today[16];
        time_t now = time(nullptr);
        strftime(today, sizeof today, "-%Y", gmtime(&now));
        EXPECT_NE(row_with(shown, "PART1.H").find(today), std::string::npos);
        EXPECT_EQ(row_with(shown, "send.bin").find(":") != std::string::npos, size.times)
            << row_with(shown, "send.bin");
        // The active pane (the PC's) has the double frame; the control's ends at the last column.
        EXPECT_EQ(column_of(rows[1], "\u2557"), half - 1) << rows[1];
        EXPECT_EQ(column_of(rows[1], "\u250c"), half) << rows[1];
        EXPECT_EQ(column_of(rows[1], "\u2510"), static_cast<std::size_t>(size.columns) - 1);

        // Too small a terminal gets one line that says so; a larger one the panes again,
        // laid out for its size.
        tmux_->run({"resize-window", "-t", "zem", "-x", "70", "-y", "20"});
        ASSERT_TRUE(wait_for("zem tui needs 80 x 25; this terminal is 70 x 20.")) << screen();
        EXPECT_EQ(rows_of(screen()).size() > 1 ? rows_of(screen())[1].find_first_not_of(' ')
                                               : std::string::npos,
                  std::string::npos)
            << screen();
        tmux_->run({"resize-window", "-t", "zem", "-x", "100", "-y", "30"});
        ASSERT_TRUE(wait_for("PART1.H")) << screen();
        ASSERT_TRUE(tmux_->wait_until([&] {
            std::vector<std::string> now = rows_of(screen());
            return now.size() == 30 && now[29].find("F10 Quit") != std::string::npos &&
                   column_of(now[1], "\u250c") == 50;
        })) << screen();
        // Back to the size of the start, which the terminal's settings are compared with.
        tmux_->run({"resize-window", "-t", "zem", "-x", std::to_string(size.columns), "-y",
                    std::to_string(size.rows)});
        ASSERT_TRUE(tmux_->wait_until([&] {
            return rows_of(screen()).size() == static_cast<std::size_t>(size.rows) &&
                   column_of(rows_of(screen())[1], "\u250c") == half;
        })) << screen();
        quit_and_expect_terminal_put_back();
    }
}

TEST_F(TuiInTmux, CopiesAFileEachWayAndThreeMarkedOnes) {
    start();
    run_tui();
    // From the control to the PC, binary.
    keys({"Tab"});
    cursor_to(1);
    keys({"F5"});
    ASSERT_TRUE(wait_for("B: binary")) << screen();
    keys({"b"});
    ASSERT_TRUE(tmux_->wait_until([&] { return fs::exists(pc_ / "CYCLE.SYS"); }));
    ASSERT_TRUE(wait_for("\u2502CYCLE.SYS")) << "the PC's pane reread\n" << screen();
    EXPECT_EQ(read_bytes(pc_ / "CYCLE.SYS"), cycle_);

    // From the PC to the control: binary was the last choice, Enter takes it.
    keys({"Tab"});
    cursor_to(5);  // .. CYCLE.SYS M1.H M2.H M3.H send.bin
    keys({"F5"});
    ASSERT_TRUE(wait_for("Enter: binary")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(root_.wait_for_content("PLC:SEND.BIN", send_, 5000));
    ASSERT_TRUE(wait_for("SEND.BIN")) << "the control's pane reread\n" << screen();

    // Once more: the control has it now, and n keeps it as it is.
    std::ofstream(pc_ / "send.bin", std::ios::binary | std::ios::app) << "more";
    keys({"F5"});
    ASSERT_TRUE(wait_for("Enter: binary")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(wait_for("send.bin exists on the control.")) << screen();
    keys({"n"});
    ASSERT_TRUE(tmux_->wait_until(
        [&] { return screen().find("exists on the control") == std::string::npos; }));
    EXPECT_EQ(root_.content("PLC:SEND.BIN"), send_);

    // Three marked files as text.
    cursor_to(2);
    keys({"Insert", "Insert", "Space"});
    ASSERT_TRUE(wait_for("3 marked")) << screen();
    keys({"F5"});
    ASSERT_TRUE(wait_for("Copy 3 files")) << screen();
    keys({"t"});
    for (int i = 1; i <= 3; ++i) {
        std::string n = std::to_string(i);
        EXPECT_TRUE(
            root_.wait_for_content("PLC:M" + n + ".H", "N" + n + " G0\nN" + n + "0 M30\n", 5000))
            << i;
    }
    EXPECT_TRUE(tmux_->wait_until([&] { return screen().find("marked") == std::string::npos; }))
        << "the copied files are unmarked\n"
        << screen();
    quit_and_expect_terminal_put_back();
}

TEST_F(TuiInTmux, DeleteAsksFirstAndARefusalChangesNothing) {
    start();
    run_tui();
    keys({"Tab"});
    cursor_to(3);  // PART1.H
    keys({"F8"});
    ASSERT_TRUE(wait_for("Delete PART1.H on the control?")) << screen();
    keys({"n"});
    ASSERT_TRUE(
        tmux_->wait_until([&] { return screen().find("Delete PART1.H") == std::string::npos; }));
    EXPECT_TRUE(root_.exists("PLC:PART1.H"));
    keys({"F8"});
    ASSERT_TRUE(wait_for("Delete PART1.H on the control?")) << screen();
    keys({"y"});
    ASSERT_TRUE(tmux_->wait_until([&] { return !root_.exists("PLC:PART1.H"); }));
    ASSERT_TRUE(tmux_->wait_until([&] { return screen().find("PART1.H") == std::string::npos; }))
        << screen();

    // The protected file: the control refuses, the box says so as zem rm would.
    cursor_to(2);  // LOCKED.H
    keys({"F8"});
    ASSERT_TRUE(wait_for("Delete LOCKED.H on the control?")) << screen();
    keys({"y"});
    ASSERT_TRUE(wait_for("LOCKED.H: File cannot be deleted")) << screen();
    EXPECT_EQ(root_.content("PLC:LOCKED.H"), "locked\n");
    keys({"Enter"});
    ASSERT_TRUE(
        tmux_->wait_until([&] { return screen().find("cannot be deleted") == std::string::npos; }));
    EXPECT_NE(screen().find("LOCKED.H"), std::string::npos);
    quit_and_expect_terminal_put_back();
}

TEST_F(TuiInTmux, MakesADirectoryRenamesAndProtectsOnTheControl) {
    start();
    run_tui();
    keys({"Tab", "F7"});
    ASSERT_TRUE(wait_for("Name of the new directory")) << screen();
    type("NEWDIR");
    keys({"Enter"});
    ASSERT_TRUE(tmux_->wait_until([&] { return fs::is_directory(root_.host_path("PLC:NEWDIR")); }));
    ASSERT_TRUE(wait_for("NEWDIR")) << screen();

    cursor_to(2);  // NEWDIR SUB CYCLE.SYS
    keys({"F6"});
    ASSERT_TRUE(wait_for("New name of CYCLE.SYS")) << screen();
    keys({"BSpace", "BSpace", "BSpace"});
    type("NEW");
    keys({"Enter"});
    ASSERT_TRUE(tmux_->wait_until([&] { return root_.exists("PLC:CYCLE.NEW"); })) << screen();
    EXPECT_FALSE(root_.exists("PLC:CYCLE.SYS"));
    EXPECT_EQ(root_.content("PLC:CYCLE.NEW"), cycle_);

    // Protection: the access code is asked for once, without echo.
    cursor_to(4);  // NEWDIR SUB CYCLE.NEW LOCKED.H PART1.H
    keys({"F9"});
    ASSERT_TRUE(wait_for("P: protect")) << screen();
    keys({"p"});
    ASSERT_TRUE(wait_for("access code")) << screen();
    type(kCode);
    ASSERT_TRUE(wait_for("*****")) << screen();
    EXPECT_EQ(screen().find(kCode), std::string::npos);
    keys({"Enter"});
    ASSERT_TRUE(tmux_->wait_until([&] { return root_.write_protected("PLC:PART1.H"); }));
    keys({"F9"});
    ASSERT_TRUE(wait_for("U: unprotect")) << screen();
    keys({"Enter"});  // unprotect, the choice for a protected file
    ASSERT_TRUE(tmux_->wait_until([&] { return !root_.write_protected("PLC:PART1.H"); }))
        << screen();
    EXPECT_EQ(screen().find("access code"), std::string::npos) << "asked once";
    quit_and_expect_terminal_put_back();
}

TEST_F(TuiInTmux, OpensDirectoriesChoosesADriveAndViewsFiles) {
    start();
    root_.add_file("PLC:SUB\\INNER.H", "inner\n");
    root_.add_file("NC:0815.NC", "%0815\nG00 X0\n");
    run_tui();
    // The control's SUB and back up.
    keys({"Tab", "Enter"});
    ASSERT_TRUE(wait_for("Control PLC:\\SUB")) << screen();
    ASSERT_TRUE(wait_for("INNER.H")) << screen();
    keys({"Home", "Enter"});
    ASSERT_TRUE(wait_for("Control PLC:\\ ")) << screen();
    ASSERT_TRUE(wait_for("PART1.H")) << screen();

    // A file of the control, fetched into the viewer.
    cursor_to(3);
    keys({"F3"});
    ASSERT_TRUE(wait_for("PLC:\\PART1.H   lines 1-2 of 2")) << screen();
    EXPECT_NE(screen().find("G02 Y2"), std::string::npos);
    keys({"Escape"});
    ASSERT_TRUE(wait_for("F5 Copy")) << screen();

    // Another drive through the prompt.
    keys({"M-F2"});
    ASSERT_TRUE(wait_for("drive or directory")) << screen();
    keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
    type("NC:\\");
    keys({"Enter"});
    ASSERT_TRUE(wait_for("0815.NC")) << screen();
    EXPECT_NE(rows_of(screen())[0].find("control drive NC:"), std::string::npos) << screen();

    // The PC's folder: up to its parent, where the cursor stands on the folder come from, and
    // a local file in the viewer.
    keys({"Tab", "Home", "Enter"});
    ASSERT_TRUE(wait_for("PC " + pc_.parent_path().string() + " ")) << screen();
    ASSERT_NE(row_with(screen(), "\u2551pc ").find("<DIR>"), std::string::npos) << screen();
    std::string detail = rows_of(screen())[22];
    EXPECT_EQ(column_of(detail, "pc  <DIR>"), 1u) << detail;
    keys({"Enter"});
    ASSERT_TRUE(wait_for("send.bin")) << screen();
    cursor_to(1);
    keys({"Enter"});
    ASSERT_TRUE(wait_for("M1.H   lines 1-2 of 2")) << screen();
    EXPECT_NE(screen().find("N10 M30"), std::string::npos);
    keys({"F3"});

    // Ctrl-R reads both panes anew.
    root_.add_file("NC:LATE.NC", "late\n");
    std::ofstream(pc_ / "late.txt") << "late\n";
    keys({"C-r"});
    ASSERT_TRUE(wait_for("LATE.NC")) << screen();
    ASSERT_TRUE(wait_for("late.txt")) << screen();
    quit_and_expect_terminal_put_back();

    // The control stands where it stood at the start: PLC:\, and NC: at its root.
    const std::string df = bin_dir() + "/zem --device " + sim_->device() + " df";
    FILE* pipe = popen(df.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char chunk[256];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) said.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(said.find("directory PLC:\\\n"), std::string::npos) << said;
}

// Without a terminal there is no screen, and -v would write over it: zem says so and ends
// before it opens the port (the device named does not exist).
TEST(TuiWithoutScreen, RefusedBeforeThePortOpens) {
    struct Case {
        const char* args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"tui", 1, "zem: tui: the screen needs a terminal as standard input and output"},
        {"-v tui", 2, "zem: tui: -v would write over the screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        char err[] = "/tmp/zem_tui_err_XXXXXX";
        int fd = mkstemp(err);
        ASSERT_GE(fd, 0);
        close(fd);
        std::string command = bin_dir() + "/zem --device /nonexistent/zem-tui-port " + c.args +
                              " < /dev/null > /dev/null 2> " + err;
        int status = std::system(command.c_str());
        std::string said = read_bytes(err);
        unlink(err);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("cannot open"), std::string::npos) << said;
    }
}

// A name in the control's listing that would lead out of the PC's folder is not fetched.
TEST_F(TuiInTmux, ANameThatLeavesTheFolderIsNotFetched) {
    // One entry "../EVIL.H": size 5, no time, no attributes.
    start(80, 25,
          {"--reply",
           "R_DR=S_DR:000000050000000000000000"
           "2e2e2f4556494c2e4800,T_FD"});
    std::vector<std::string> before;
    for (const auto& e : fs::directory_iterator(pc_.parent_path())) {
        before.push_back(e.path().filename());
    }
    tmux_->run({"respawn-pane", "-k", "-t", "zem",
                "cd " + pc_.string() + " && " + bin_dir() + "/zem --device " + sim_->device() +
                    " tui; sleep 600"});
    ASSERT_TRUE(wait_for("../EVIL.H")) << screen();
    keys({"Tab", "F5"});
    ASSERT_TRUE(wait_for("B: binary")) << screen();
    keys({"b"});
    ASSERT_TRUE(wait_for("../EVIL.H: not a name for a file of the PC's folder")) << screen();
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(pc_.parent_path())) {
        after.push_back(e.path().filename());
    }
    EXPECT_EQ(after, before);
    for (const std::string& line : sim_->telegram_lines()) {
        EXPECT_EQ(line.find("R_FL"), std::string::npos) << line;
    }
    keys({"Enter", "F10", "y"});
}

// A copy that ESC stops leaves no file behind, in either direction.
TEST_F(TuiInTmux, EscDuringALongCopyLeavesNoFile) {
    start(80, 25, {"--pace", "--baud", "38400"});
    const std::string long_file = binary_bytes(400000);
    root_.add_file("PLC:LONG.BIN", long_file);
    std::ofstream(pc_ / "long2.bin", std::ios::binary) << long_file;
    run_tui();
    keys({"Tab"});
    cursor_to(3);  // SUB CYCLE.SYS LOCKED.H LONG.BIN
    keys({"F5"});
    ASSERT_TRUE(wait_for("B: binary")) << screen();
    keys({"b"});
    ASSERT_TRUE(wait_for("Copy to the PC")) << screen();
    ASSERT_TRUE(wait_for("time left")) << screen();
    keys({"Escape"});
    ASSERT_TRUE(wait_for("LONG.BIN: ")) << screen();
    keys({"Enter"});
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(pc_)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"M1.H", "M2.H", "M3.H", "long2.bin", "send.bin"}));

    keys({"Tab"});
    cursor_to(4);  // .. M1.H M2.H M3.H long2.bin
    keys({"F5"});
    ASSERT_TRUE(wait_for("Enter: binary")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(wait_for("Copy to the control")) << screen();
    ASSERT_TRUE(wait_for("time left")) << screen();
    keys({"Escape"});
    ASSERT_TRUE(wait_for("long2.bin: ")) << screen();
    keys({"Enter"});
    EXPECT_FALSE(root_.exists("PLC:LONG2.BIN"));
    EXPECT_EQ(root_.content("PLC:LONG.BIN"), long_file);
    quit_and_expect_terminal_put_back();
}

// However the screen ends, the terminal is as it was; Ctrl-Z gives it back to the shell and
// fg takes the screen up again, with the cursor hidden as before.
TEST_F(TuiInTmux, TerminalIsPutBackAfterSignalsAndAroundCtrlZ) {
    struct Case {
        int signal;       // sent to zem, or 0 for Ctrl-C typed
        const char* end;  // the exit code the shell reports
    };
    for (const Case c : {Case{SIGTERM, "exit=143"}, Case{SIGHUP, "exit=1"}, Case{0, "exit=130"}}) {
        SCOPED_TRACE(c.end);
        tmux_.reset();
        sim_.reset();
        start();
        run_tui();
        if (c.signal != 0) {
            pid_t zem = tmux_->pane_child();
            ASSERT_GT(zem, 0);
            ASSERT_EQ(kill(zem, c.signal), 0);
        } else {
            keys({"C-c"});
        }
        expect_ended(c.end);
    }

    tmux_.reset();
    sim_.reset();
    start();
    const std::string dir = tmux_->directory();
    tmux_->run({"respawn-pane", "-k", "-t", "zem", "env -u ENV PS1='$ ' sh -i"});
    auto stty_to = [&](const std::string& name) {
        type("stty -a > " + dir + "/" + name + ".tmp && mv " + dir + "/" + name + ".tmp " + dir +
             "/" + name);
        keys({"Enter"});
        return tmux_->wait_for_file(dir + "/" + name);
    };
    ASSERT_TRUE(wait_for("$"));
    ASSERT_TRUE(stty_to("before"));
    type("cd " + pc_.string() + " && " + bin_dir() + "/zem --device " + sim_->device() + " tui");
    keys({"Enter"});
    ASSERT_TRUE(wait_for("PART1.H")) << screen();
    EXPECT_EQ(tmux_->format(kStateFormat), "1 0 0") << "alternate screen, no cursor, no autowrap";
    keys({"C-z"});
    ASSERT_TRUE(tmux_->wait_for_format(kStateFormat, kStateOutside)) << tmux_->format(kStateFormat);
    ASSERT_TRUE(stty_to("stopped"));
    EXPECT_EQ(read_bytes(dir + "/stopped"), read_bytes(dir + "/before"));
    type("fg");
    keys({"Enter"});
    ASSERT_TRUE(tmux_->wait_for_format(kStateFormat, "1 0 0")) << tmux_->format(kStateFormat);
    ASSERT_TRUE(wait_for("PART1.H")) << screen();
    keys({"F10"});
    ASSERT_TRUE(wait_for("Leave zem tui?")) << screen();
    keys({"y"});
    ASSERT_TRUE(tmux_->wait_for_format(kStateFormat, kStateOutside)) << tmux_->format(kStateFormat);
    // zem logs out after the screen has gone; the shell reads again once it has ended.
    ASSERT_TRUE(tmux_->wait_until([&] { return tmux_->pane_child() < 0; }));
    ASSERT_TRUE(stty_to("after"));
    EXPECT_EQ(read_bytes(dir + "/after"), read_bytes(dir + "/before"));
}

}  // namespace
