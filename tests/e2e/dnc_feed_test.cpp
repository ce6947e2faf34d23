// SPDX-License-Identifier: Apache-2.0
// An NC program fed line by line to the simulated control over a pseudo-terminal: a long
// program through a small buffer that fills again and again, the PC's wait and cancel, the
// control's own end and break, ESC, and a program file that cannot be read to its end. The
// control's capture of the lines it took shows that no line is lost, doubled or changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/link.h"
#include "remote/nc_program.h"
#include "tests/e2e/sim_link.h"
#include "tests/support/failing_stream.h"

namespace {

const std::string kBufferFull = "T_ER 016e";      // class 1, code 110
const std::string kPcBreaks = "T_BD 016f";        // the PC's T_BD 111
const std::string kNotInThisState = "T_ER 012e";  // 46

// The lines the control gets for a program's lines: a line longer than 251 characters comes
// in pieces of 251.
std::vector<std::string> as_sent(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::size_t at = 0;
        do {
            out.push_back(line.substr(at, kCmdNcLineLength));
            at += kCmdNcLineLength;
        } while (at < line.size());
    }
    return out;
}

// A program of `count` lines, among them an empty line and lines of 251 and 252 characters.
std::vector<std::string> program_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = "N" + std::to_string(i) + " G01 X" + std::to_string(i % 113) + ".5 Y-" +
                           std::to_string(i % 37) + " F2000";
        if (i == 7) line.clear();
        if (i == 1000) line = std::string(251, 'A');
        if (i == 2000) line = std::string(251, 'B') + "C";
        if (i == count - 1) line = "M30";
        lines.push_back(line);
    }
    return lines;
}

std::string dos_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text + "\x1a";
}

// Equal line lists; else where they part, rather than both lists whole.
::testing::AssertionResult same_lines(const std::vector<std::string>& got,
                                      const std::vector<std::string>& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "line " << i << " of " << got.size() << " (want " << want.size() << "): got \""
           << (i < got.size() ? got[i] : "<none>") << "\", want \""
           << (i < want.size() ? want[i] : "<none>") << "\"";
}

long count_of(const std::vector<std::string>& all, const std::string& telegram) {
    return std::count(all.begin(), all.end(), telegram);
}

class DncFeed : public SimLinkTest {
   protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        cmd_nc_reset();
        cmd_nc_state = kNcEnded;  // as after an earlier feed: a start is allowed
    }
    void TearDown() override {
        cmd_nc_reset();
        SimLinkTest::TearDown();
    }

    // Starts the simulator with a capture file and `args`.
    void start_dnc(std::vector<std::string> args) {
        args.insert(args.end(), {"--dnc-capture", capture_path()});
        start(args);
    }
    std::string capture_path() const { return path("capture.txt").string(); }
    std::vector<std::string> capture() const { return lines_of(capture_path()); }

    // An S_NC that the PC's state machine would not send, straight on the line.
    std::uint16_t raw_line(const std::string& text) {
        std::string telegram = "S_NC" + text + '\0';
        std::uint8_t reply[kLinkBufferSize] = {'T', '_', 'O', 'K'};
        std::uint16_t length = sizeof reply;
        return link_transact(reinterpret_cast<const std::uint8_t*>(telegram.data()),
                             static_cast<std::uint16_t>(telegram.size()), reply, length);
    }

    // Sends `count` lines one call at a time.
    void send_lines(int count) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(cmd_nc_send_line(), 0) << "line " << i;
    }
};

TEST_F(DncFeed, ALongProgramThroughASmallBufferArrivesLineForLine) {
    const std::vector<std::string> lines = program_lines(5000);
    write("Prog/Part1.nc", dos_text(lines));
    start_dnc({"--dnc-buffer", "100", "--dnc-drain-ms", "5"});

    // The user's name for the file, with backslashes and in another case.
    ASSERT_EQ(cmd_nc_start("PROG\\PART1.NC"), 0);
    EXPECT_EQ(cmd_nc_run(), 0);
    EXPECT_EQ(cmd_nc_state, kNcEnded);
    EXPECT_EQ(cmd_nc_file(), nullptr);
    // T_FD gets no answer: the control may still be logging it.
    ASSERT_TRUE(sim_->wait_for_line("PC>CTL T_FD", 5000));

    const std::vector<std::string> expected = as_sent(lines);
    ASSERT_EQ(expected.size(), 5001u);
    EXPECT_TRUE(same_lines(capture(), expected));
    EXPECT_EQ(cmd_nc_line_count(), 5001);
    // Each line's size with CR LF ends, so the file's size without its Ctrl-Z; the first piece
    // of the line of 252 characters counts one byte over, as a line of its own.
    const std::size_t ctrl_z = 1, piece_over = 1;
    EXPECT_EQ(cmd_nc_byte_count(), dos_text(lines).size() - ctrl_z + piece_over);

    const std::vector<std::string> pc = from_pc();
    const std::vector<std::string> control = from_control();
    EXPECT_EQ(pc.front().substr(0, 4), "A_LG");
    EXPECT_EQ(pc[1], "C_NC " + hex(std::string("PART1.NC\0", 9)));
    EXPECT_EQ(pc.back(), "T_FD");
    // The buffer of 100 lines refused every 101st line; each refusal was followed by the
    // control's M_DR and the PC's bare C_NC, and the refused line went again.
    const long refusals = count_of(control, kBufferFull);
    EXPECT_EQ(refusals, static_cast<long>(expected.size() - 1) / 100);
    EXPECT_EQ(count_of(control, "M_DR"), refusals);
    EXPECT_EQ(count_of(pc, "C_NC"), refusals);
    const long line_telegrams = std::count_if(
        pc.begin(), pc.end(), [](const std::string& t) { return t.rfind("S_NC", 0) == 0; });
    EXPECT_EQ(line_telegrams, 5001 + refusals);
}

TEST_F(DncFeed, TheControlHoldsTheFeedAfterTheWaitUntilItGoesOn) {
    const std::vector<std::string> lines = program_lines(30);
    write("P.NC", dos_text(lines));
    start_dnc({});
    ASSERT_EQ(cmd_nc_start("P.NC"), 0);
    ASSERT_EQ(cmd_nc_go(), 0);
    send_lines(10);

    ASSERT_EQ(cmd_nc_wait(), 0);
    EXPECT_EQ(cmd_nc_state, kNcHeld);
    EXPECT_EQ(cmd_nc_send_line(), 46);  // the PC sends nothing while held
    EXPECT_EQ(raw_line("G99"), 46);     // and the control takes nothing
    ASSERT_EQ(cmd_nc_ready(), 0);
    ASSERT_EQ(cmd_nc_resume(), 0);
    EXPECT_EQ(cmd_nc_run(), 0);

    EXPECT_EQ(capture(), lines);
    const std::vector<std::string> pc = from_pc();
    auto wait = std::find(pc.begin(), pc.end(), "T_WT");
    ASSERT_NE(wait, pc.end());
    EXPECT_EQ(*(wait + 1), "S_NC " + hex("G99") + "00");
    EXPECT_EQ(*(wait + 2), "C_NC");
}

TEST_F(DncFeed, ThePcsCancelEndsTheFeedOnTheControl) {
    write("P.NC", dos_text(program_lines(30)));
    start_dnc({});
    ASSERT_EQ(cmd_nc_start("P.NC"), 0);
    ASSERT_EQ(cmd_nc_go(), 0);
    send_lines(10);

    EXPECT_EQ(cmd_nc_cancel(), 0);
    EXPECT_EQ(cmd_nc_state, kNcCancelled);
    EXPECT_EQ(cmd_nc_run(), 46);
    EXPECT_EQ(raw_line("G99"), 46);  // the control has no feed any more

    EXPECT_EQ(capture().size(), 10u);
    const std::vector<std::string> pc = from_pc();
    ASSERT_GE(pc.size(), 3u);
    EXPECT_EQ(pc[pc.size() - 3], "T_WT");
    EXPECT_EQ(pc[pc.size() - 2], "C_CN");
    EXPECT_EQ(from_control().back(), kNotInThisState);
}

TEST_F(DncFeed, TheControlEndsOrBreaksTheFeed) {
    struct Case {
        const char* option;
        std::uint16_t result;
        std::int16_t state;
        std::string answer;
    };
    const Case cases[] = {
        {"--dnc-end-after", 105, kNcEnded, "T_ER 0169"},        // 105: end before the last line
        {"--dnc-break-after", 111, kNcCancelled, "T_ER 016f"},  // 111: transmission broken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        write("P.NC", dos_text(program_lines(30)));
        start_dnc({c.option, "12"});
        ASSERT_EQ(cmd_nc_start("P.NC"), 0);
        EXPECT_EQ(cmd_nc_run(), c.result);
        EXPECT_EQ(cmd_nc_state, c.state);
        EXPECT_EQ(cmd_nc_file(), nullptr);
        EXPECT_EQ(cmd_nc_line_count(), 12);
        EXPECT_EQ(capture().size(), 12u);
        EXPECT_EQ(from_control().back(), c.answer);
        EXPECT_NE(from_pc().back(), "T_FD");
        TearDown();
        SetUp();
    }
}

TEST_F(DncFeed, EscapeBreaksTheFeedOffWithTransmissionBroken) {
    // After a line the control took, and while the PC waits for the control's ready.
    for (bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "waiting for ready" : "after a line");
        write("P.NC", dos_text(program_lines(30)));
        start_dnc({"--dnc-buffer", "5", "--dnc-drain-ms", "600000"});
        ASSERT_EQ(cmd_nc_start("P.NC"), 0);
        ASSERT_EQ(cmd_nc_go(), 0);
        send_lines(waiting ? 6 : 3);
        if (waiting) {
            ASSERT_EQ(cmd_nc_state, kNcBufferFull);
        }
        keyboard_->press(27);
        EXPECT_EQ(waiting ? cmd_nc_run() : cmd_nc_send_line(), 111);
        EXPECT_EQ(cmd_nc_state, kNcCancelled);
        EXPECT_EQ(cmd_nc_file(), nullptr);
        ASSERT_TRUE(sim_->wait_for_line("PC>CTL " + kPcBreaks, 5000));
        EXPECT_EQ(capture().size(), waiting ? 5u : 4u);
        TearDown();
        SetUp();
    }
}

TEST_F(DncFeed, AProgramThatCannotBeReadToItsEndIsNotEnded) {
    start_dnc({});
    ASSERT_EQ(cmd_nc_start_source("P.NC", open_failing_stream("G1\r\nG2\r\nG3 X")), 0);
    EXPECT_EQ(cmd_nc_run(), 33);
    EXPECT_EQ(cmd_nc_state, kNcFailed);
    EXPECT_EQ(cmd_nc_file(), nullptr);
    EXPECT_EQ(capture(), (std::vector<std::string>{"G1", "G2"}));
    EXPECT_NE(from_pc().back(), "T_FD");
}

TEST_F(DncFeed, AMissingProgramIsRefusedBeforeAnythingIsSent) {
    start_dnc({});
    const std::size_t before = from_pc().size();
    EXPECT_EQ(cmd_nc_start("NOSUCH.NC"), 32);
    EXPECT_EQ(cmd_nc_state, kNcEnded);
    EXPECT_EQ(from_pc().size(), before);
}

}  // namespace
