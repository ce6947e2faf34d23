// SPDX-License-Identifier: Apache-2.0
// zem dnc against the simulated control over a pseudo-terminal, as a shop uses it: a buffer
// that stays full longer than any reply limit, keys and signals while the control is slow to
// answer a line, every kind of stop (each must leave the control with no feed and no login),
// the summary, the resume from a line or a block, and programs from a pipe or a FIFO.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/pty_pair.h"
#include "tests/zem/zem_fixture.h"
#include "zem/run.h"

namespace zem_test {
namespace {

// A program of `count` lines N10, N20, ... with a last M30.
std::vector<std::string> program_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back("N" + std::to_string(i * 10) + " G01 X" + std::to_string(i) + " Y-" +
                        std::to_string(i % 7));
    }
    lines.back() = "N" + std::to_string(count * 10) + " M30";
    return lines;
}

std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::vector<std::string> lines_from(const std::vector<std::string>& lines, std::size_t first) {
    return std::vector<std::string>(lines.begin() + static_cast<long>(first) - 1, lines.end());
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ZemDnc : public ZemTool {
   protected:
    // The simulator with a capture of the lines it takes and a note of its feed's state.
    void start_dnc(std::vector<std::string> args) {
        args.insert(args.end(), {"--dnc-capture", (work_ / "capture.txt").string(), "--dnc-state",
                                 (work_ / "state.txt").string()});
        start_sim(args);
    }
    std::vector<std::string> capture() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(work_ / "capture.txt"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string feed_state() const { return read_file(work_ / "state.txt"); }

    // The PC's telegrams after its last S_NC.
    std::vector<std::string> after_last_line() const {
        std::vector<std::string> all = pc_mnemonics();
        auto last = std::find(all.rbegin(), all.rend(), "S_NC");
        return std::vector<std::string>(last.base(), all.end());
    }

    // The control has no feed and no login: its feed state, and the T_OK for the logout as
    // the last telegram on the line.
    void expect_control_left_clean() {
        EXPECT_EQ(feed_state(), "none\n");
        std::vector<std::string> lines = sim().telegram_lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "PC>CTL A_LO");
        EXPECT_EQ(lines.back(), "CTL>PC T_OK");
    }

    const std::map<std::string, std::string> short_replies_ = {{"ZEM_REPLY_TIMEOUT", "1"}};
};

TEST_F(ZemDnc, AFullBufferIsWaitedOutLongerThanTheReplyLimit) {
    // The buffer stays full 3 s, three times the reply limit; standard input is no terminal.
    const std::vector<std::string> lines = program_lines(8);
    write_local("part1.h", text_of(lines));
    start_dnc({"--dnc-buffer", "5", "--dnc-drain-ms", "3000"});
    ZemResult r = zem({"dnc", "part1.h"}, short_replies_);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(capture(), lines);
    EXPECT_TRUE(has(
        r.err, "zem: dnc: fed 8 lines (" + std::to_string(text_of(lines).size()) + " bytes) in "))
        << r.err;
    EXPECT_EQ(pc_mnemonics().back(), "A_LO");
}

TEST_F(ZemDnc, AControlWithoutAFeedToCancelIsFedAllTheSame) {
    const std::vector<std::string> lines = program_lines(5);
    write_local("part1.h", text_of(lines));
    start_dnc({"--refuse", "C_CN=46"});
    ZemResult r = zem({"dnc", "part1.h"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(capture(), lines);
    EXPECT_EQ(pc_mnemonics()[1], "C_CN");
    EXPECT_EQ(pc_mnemonics()[2], "C_NC");
}

TEST_F(ZemDnc, EveryStopTellsTheControlAndLogsOut) {
    const std::vector<std::string> lines = program_lines(10);
    struct Case {
        const char* name;
        std::vector<std::string> sim_args;
        std::vector<std::string> zem_args;
        std::map<std::string, std::string> env;
        std::string summary;                 // in standard error
        std::vector<std::string> telegrams;  // the PC's after its last S_NC
        std::size_t taken;
    };
    const Case cases[] = {
        // The answer to line 4 comes after the reply limit, while the stop waits for it: the
        // line counts as taken.
        {"reply time-out",
         {"--dnc-slow-line", "4", "--dnc-slow-ms", "2500"},
         {},
         short_replies_,
         "stopped after line 4 of 10 (block N40): No response from ZEM",
         {"T_BD", "C_CN", "A_LO"},
         4},
        {"ready time-out",
         {"--dnc-buffer", "4", "--dnc-drain-ms", "600000"},
         {"--ready-timeout", "1"},
         {},
         "stopped after line 4 of 10 (block N40): the control's buffer had no room again within "
         "1 s",
         {"T_BD", "C_CN", "A_LO"},
         4},
        {"refusal",
         {"--refuse", "S_NC=36"},
         {},
         {},
         "stopped before line 1 of 10: ",
         {"T_BD", "C_CN", "A_LO"},
         0},
        {"early end",
         {"--dnc-end-after", "6"},
         {},
         {},
         "stopped after line 6 of 10 (block N60): the control ended the program early: End of "
         "program already reached",
         {"C_CN", "A_LO"},
         6},
        {"break by the control",
         {"--dnc-break-after", "2"},
         {},
         {},
         "stopped after line 2 of 10 (block N20): Transmission broken",
         {"C_CN", "A_LO"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_local("part1.h", text_of(lines));
        start_dnc(c.sim_args);
        std::vector<std::string> args = {"dnc", "part1.h"};
        args.insert(args.end(), c.zem_args.begin(), c.zem_args.end());
        ZemResult r = zem(args, c.env);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(has(r.err, "zem: dnc: " + c.summary)) << r.err;
        EXPECT_TRUE(has(r.err, "zem: dnc: resume with: zem dnc --from-line " +
                                   std::to_string(c.taken + 1) + " part1.h\n"))
            << r.err;
        EXPECT_EQ(after_last_line(), c.telegrams);
        EXPECT_EQ(capture().size(), c.taken);
        expect_control_left_clean();
        sim_.reset();
    }
}

TEST_F(ZemDnc, SigtermStopsAFeedThatWaitsForTheBuffer) {
    write_local("part1.h", text_of(program_lines(10)));
    start_dnc({"--dnc-buffer", "4", "--dnc-drain-ms", "600000"});
    ToolProcess tool(options({"dnc", "part1.h"}));
    tool.close_input();
    ASSERT_TRUE(sim().wait_for_line("CTL>PC T_ER 016e", 10000));  // 110: the buffer is full
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(10000), 143);
    EXPECT_TRUE(has(tool.error_output(),
                    "zem: dnc: stopped after line 4 of 10 (block N40): stopped by SIGTERM\n"))
        << tool.error_output();
    EXPECT_EQ(after_last_line(), (std::vector<std::string>{"T_BD", "C_CN", "A_LO"}));
    expect_control_left_clean();
}

TEST_F(ZemDnc, AFeedWhoseLineIsGoneEndsAtOnceWithoutTellingTheControl) {
    write_local("part1.h", text_of(program_lines(10)));
    start_dnc({"--dnc-buffer", "4", "--dnc-drain-ms", "600000"});
    ToolProcess tool(options({"dnc", "part1.h"}));
    tool.close_input();
    ASSERT_TRUE(sim().wait_for_line("CTL>PC T_ER 016e", 10000));  // 110: the buffer is full
    sim().stop();  // the far end of the line goes away
    EXPECT_EQ(tool.wait(10000), 3);
    EXPECT_EQ(tool.error_output(),
              "zem: dnc: stopped after line 4 of 10 (block N40)\n"
              "zem: dnc: resume with: zem dnc --from-line 5 part1.h\n"
              "zem: dnc: " +
                  zem_result_text(13) + "\n");
}

class ZemDncOnTerminal : public ZemDnc {
   protected:
    ShellTerminal terminal_;
};

TEST_F(ZemDncOnTerminal, OnlyAStopKeyStopsTheFeedWhileTheControlIsSlowToAnswer) {
    const std::vector<std::string> lines = program_lines(10);
    write_local("part1.h", text_of(lines));
    struct Case {
        const char* key;
        int code;
        std::string summary;
    };
    const Case cases[] = {
        {"x", 0, "zem: dnc: fed 10 lines"},
        {"\x1b", 1, "zem: dnc: stopped after line 3 of 10 (block N30): stopped by ESC\n"},
        {"\x03", 130, "zem: dnc: stopped after line 3 of 10 (block N30): stopped by Ctrl-C\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        start_dnc({"--dnc-slow-line", "3", "--dnc-slow-ms", "1500"});
        ToolProcess::Options o = options({"dnc", "part1.h"});
        o.terminal = terminal_.slave_path();
        ToolProcess tool(o);
        ASSERT_TRUE(sim().wait_for_line("PC>CTL S_NC " + text_hex(lines[2]), 10000));
        // Past the first moments of the wait, in which a key is not looked at.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        terminal_.type(c.key);
        EXPECT_EQ(tool.wait(10000), c.code) << tool.error_output();
        EXPECT_TRUE(has(tool.error_output(), c.summary)) << tool.error_output();
        if (c.code == 0) {
            EXPECT_EQ(capture(), lines);
        } else {
            // The slow answer took the line; the break, the cancel and the logout followed.
            EXPECT_EQ(capture(), std::vector<std::string>(lines.begin(), lines.begin() + 3));
            EXPECT_EQ(after_last_line(), (std::vector<std::string>{"T_BD", "C_CN", "A_LO"}));
            expect_control_left_clean();
        }
        terminal_.expect_put_back();
        sim_.reset();
    }
}

TEST_F(ZemDnc, ResumesFromALineOrABlock) {
    const std::vector<std::string> lines = program_lines(30);
    write_local("part1.h", text_of(lines));
    struct Case {
        std::vector<std::string> args;
        std::size_t first;
    };
    const Case cases[] = {
        {{"--from-line", "12"}, 12},
        {{"--from-block", "N250"}, 25},
        {{"--from-block", "70"}, 7},
        {{"--from-line", "30"}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        start_dnc({});
        std::vector<std::string> args = {"dnc", "--json", "part1.h"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ZemResult r = zem(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(capture(), lines_from(lines, c.first));
        // One JSON object with the summary's figures.
        const std::size_t fed = lines.size() - c.first + 1;
        nlohmann::json summary = nlohmann::json::parse(r.out);
        EXPECT_EQ(summary["complete"], true);
        EXPECT_EQ(summary["lines"], fed);
        EXPECT_EQ(summary["bytes"], text_of(lines_from(lines, c.first)).size());
        EXPECT_EQ(summary["last_line"], 30);
        EXPECT_EQ(summary["last_block"], "N300");
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        sim_.reset();
    }

    // Where the feed cannot start: refused before the line is opened.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--from-line", "31"}, "zem: dnc: --from-line 31: the program has 30 lines\n"},
        {{"--from-block", "N255"},
         "zem: dnc: --from-block N255: no line of part1.h has that block number\n"},
    };
    for (const auto& [extra, message] : refused) {
        std::vector<std::string> args = {"dnc", "part1.h"};
        args.insert(args.end(), extra.begin(), extra.end());
        ZemResult r = zem(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, message);
    }
}

TEST_F(ZemDnc, FeedsStandardInputAndAFifo) {
    const std::vector<std::string> lines = program_lines(20);

    // A pipe, from a block on.
    start_dnc({});
    ToolProcess piped(options({"dnc", "-", "--from-block", "N50"}));
    piped.write_input(text_of(lines));
    piped.close_input();
    EXPECT_EQ(piped.wait(10000), 0) << piped.error_output();
    EXPECT_EQ(capture(), lines_from(lines, 5));
    EXPECT_EQ(pc_telegrams()[2], "C_NC " + text_hex("STDIN.NC"));
    sim_.reset();

    // A FIFO whose writer comes only once the line is up: the tool waits for it.
    const fs::path fifo = work_ / "post.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    start_dnc({});
    ToolProcess fed(options({"dnc", "post.fifo", "--name", "PART9.H"}));
    fed.close_input();
    ASSERT_TRUE(sim().wait_for_line("PC>CTL C_CN", 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::ofstream writer(fifo, std::ios::binary);
        writer << text_of(lines);
    }
    EXPECT_EQ(fed.wait(10000), 0) << fed.error_output();
    EXPECT_EQ(capture(), lines);
    EXPECT_EQ(pc_telegrams()[2], "C_NC " + text_hex("PART9.H"));
    sim_.reset();

    // Anything else that is no regular file is refused before the line is opened.
    fs::create_directory(work_ / "folder");
    ZemResult dir = zem({"dnc", "folder"});
    EXPECT_EQ(dir.code, 1);
    EXPECT_EQ(dir.err, "zem: dnc: folder: not a regular file or a FIFO\n");
}

TEST_F(ZemDnc, TheProgressLineFitsANarrowTerminal) {
    write_local("part1.h", text_of(program_lines(40)));
    for (unsigned short columns : {66, 40}) {
        SCOPED_TRACE(columns);
        // One wait for the buffer, long enough for the line to show it.
        start_dnc({"--dnc-buffer", "20", "--dnc-drain-ms", "1500"});
        PtyPair terminal;
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        ASSERT_EQ(ioctl(terminal.master_fd(), TIOCSWINSZ, &size), 0);
        ToolProcess::Options o = options({"dnc", "part1.h"});
        o.error_terminal = terminal.slave_path();
        ToolProcess tool(o);
        tool.close_input();
        std::string shown;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!has(shown, "zem: dnc: fed") && std::chrono::steady_clock::now() < give_up) {
            std::vector<std::uint8_t> bytes = terminal.read(1 << 16, 100);
            shown.append(bytes.begin(), bytes.end());
        }
        EXPECT_EQ(tool.wait(10000), 0);
        // Each drawing of the line begins with a return and a clear; none may reach the last
        // column, where the terminal would wrap.
        std::size_t drawn = 0;
        for (std::size_t at = shown.find("\r\x1b[K"); at != std::string::npos;) {
            std::size_t next = shown.find("\r\x1b[K", at + 1);
            std::string line =
                shown.substr(at + 4, next == std::string::npos ? std::string::npos : next - at - 4);
            line = line.substr(0, line.find('\n'));
            if (line.rfind("zem: dnc: ", 0) == 0) break;  // the summary, after the last clear
            EXPECT_LT(line.size(), columns) << line;
            drawn += line.empty() ? 0 : 1;
            at = next;
        }
        EXPECT_GT(drawn, 1u) << shown;
        EXPECT_NE(shown.find(columns >= 66 ? "buffer full, waiting 0:0" : "full 0:0"),
                  std::string::npos)
            << shown;
        sim_.reset();
    }
}

}  // namespace
}  // namespace zem_test
