// SPDX-License-Identifier: Apache-2.0
// The NC program feed on the in-memory device: the telegrams as they cross the line, the
// state machine, the control's refusals, and a feed through a full buffer that loses and
// doubles no line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/link.h"
#include "remote/nc_program.h"
#include "remote/request.h"
#include "remote/text_line.h"
#include "tests/remote/line_fixture.h"
#include "tests/support/failing_stream.h"

namespace {

std::FILE* program(const std::string& text, bool* destroyed = nullptr) {
    return open_memory_stream(text, destroyed);
}

// The DNC side of the control: a buffer of `capacity` lines that refuses a line with 110 when
// full and empties itself `drain_ticks` later, then sends M_DR. Single replies can be forced
// for the nth S_NC (counted from 0).
struct DncControl {
    DncControl(TestControl& peer, VirtualClock& clock) : peer(peer), clock(clock) {
        // The peer keeps a function that points at this object, so the object must stay where it
        // is for as long as the peer may still ask for answers.
        peer.answer = [this](const Bytes& t) { return answer(t); };
    }

    Answer answer(const Bytes& telegram) {
        const std::string mnemonic = text_of(Bytes(telegram.begin(), telegram.begin() + 4));
        // These three get no reply, so an operation that sends one of them must not wait for an
        // answer.
        if (mnemonic == "T_WT" || mnemonic == "T_FD" || mnemonic == "T_BD") return {};
        if (mnemonic != "S_NC") return {kTok};
        // Each S_NC is counted, also a refused one, so a line that is sent again after a refusal
        // has two indexes.
        std::size_t index = line_telegrams++;
        // A forced reply comes before the look at the buffer: the line neither takes up room nor
        // enters the capture, even when the reply is no refusal.
        if (auto forced = forced_replies.find(index); forced != forced_replies.end()) {
            return {forced->second};
        }
        if (buffered == capacity) {
            // The flag keeps further refusals from scheduling a second M_DR while the first is
            // still due.
            if (!owes_ready) {
                owes_ready = true;
                clock.schedule_after_ticks(drain_ticks, [this] {
                    // The whole buffer empties at once, so after one M_DR the control takes
                    // another `capacity` lines before it refuses again.
                    buffered = 0;
                    owes_ready = false;
                    peer.push(bytes_of("M_DR"));
                });
            }
            return {t_er(110)};
        }
        ++buffered;
        // The line ends at its zero byte.
        capture.emplace_back(telegram.begin() + 4, telegram.end() - 1);
        return {kTok};
    }

    TestControl& peer;
    VirtualClock& clock;
    std::size_t capacity = 1000;
    std::size_t buffered = 0;
    bool owes_ready = false;
    std::uint32_t drain_ticks = 5;
    std::size_t line_telegrams = 0;
    // The keys are counts since this object was made, and start() does not set them back. A later
    // feed therefore adds its offset to the present line_telegrams.
    std::map<std::size_t, Bytes> forced_replies;
    std::vector<std::string> capture;  // every line the control accepted
};

class NcFeed : public OnTheLine<> {
   protected:
    void SetUp() override {
        // The state of the feed is global, so it is reset before and after each test; otherwise a
        // feed left half done would decide what the next test may do.
        cmd_nc_reset();
        OnTheLine::SetUp();
    }
    void TearDown() override {
        cmd_nc_reset();
        OnTheLine::TearDown();
    }

    // Starts a feed of `text` (from state 8, where a start is allowed) and clears the record.
    void start(const std::string& text, const char* path = "C:\\NC\\PART1.H") {
        // A start is refused from states such as sending or announced, so the state is set by hand
        // whatever the feed before it left.
        cmd_nc_state = kNcCancelled;
        ASSERT_EQ(cmd_nc_start_source(path, program(text)), 0);
        ASSERT_EQ(cmd_nc_go(), 0);
        // This drops the C_NC of the announcement, so the indexes into `received` in the tests
        // count from the first telegram of the feed itself.
        control.received.clear();
    }

    // The base class's members are built first, so the control and the clock already exist when
    // this one takes references to them.
    DncControl dnc{control, *clock};
};

TEST(NcPieces, LinesComeInPiecesAndALineEndAfterAFullPieceEndsIt) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::size_t>> pieces;  // text, length as read
    };
    // The second number counts the line end where one was read: "ABCD\n" is one piece with length
    // 5, while "ABCDE\n" gives "ABCD" with 4 and then "E" with 2.
    const Case cases[] = {
        {"", {}},
        {"\n", {{"", 1}}},
        {"AB\n\nC", {{"AB", 3}, {"", 1}, {"C", 1}}},
        {"ABCD\nE\n", {{"ABCD", 5}, {"E", 2}}},  // a full piece takes its line end
        {"ABCDE\n", {{"ABCD", 4}, {"E", 2}}},    // one more character: two pieces
        {"ABCD", {{"ABCD", 4}}},                 // a full piece at the end of the text
        {"ABCDEFGH\n\n", {{"ABCD", 4}, {"EFGH", 5}, {"", 1}}},
    };
    for (const Case& c : cases) {
        TextInMemory source(c.text);
        // One byte more than the limit of 4 passed below, for the terminator.
        char text[5];
        CmdTextLine piece;
        std::vector<std::pair<std::string, std::size_t>> got;
        while (cmd_read_text_line(source, text, 4, piece) == CmdLineRead::kLine) {
            EXPECT_EQ(piece.length, std::string(text).size());
            got.emplace_back(text, piece.length_as_read);
        }
        EXPECT_EQ(got, c.pieces) << "text: " << c.text;
        // The end stays the end.
        EXPECT_EQ(cmd_read_text_line(source, text, 4, piece), CmdLineRead::kEnd);
    }
}

TEST_F(NcFeed, StartAnnouncesTheUpperCasedBaseName) {
    // The name starts after the last slash or backslash, and a drive letter without either stays
    // in it. The given lengths include the final zero: 4 for C_NC, 7 for PART1.H and 1 make 12.
    const std::pair<const char*, std::string> cases[] = {
        {"C:\\NC\\PART1.H", std::string("C_NCPART1.H\0", 12)},
        {"c:prog.h", std::string("C_NCC:PROG.H\0", 13)},
        {"/home/shop/nc/part2.h", std::string("C_NCPART2.H\0", 12)},
    };
    for (const auto& [path, telegram] : cases) {
        // The case before ended in kNcAnnounced, from which another start would be refused with
        // 46.
        cmd_nc_state = kNcEnded;
        control.received.clear();
        EXPECT_EQ(cmd_nc_start_source(path, program("G1\n")), 0) << path;
        ASSERT_EQ(control.received.size(), 1u) << path;
        EXPECT_EQ(text_of(control.received[0]), telegram);
        EXPECT_EQ(cmd_nc_state, kNcAnnounced);
    }
}

TEST_F(NcFeed, StartRefusesWhatItCannotAnnounce) {
    struct Case {
        std::int16_t state;
        std::string path;
        bool has_program;
        std::uint16_t result;
    };
    // In kNcReady a named program gives 46 but an empty path gives 32, so the path is looked at
    // before the state. A path of 80 characters is refused with 31, while 79 still pass.
    const Case cases[] = {
        {kNcIdle, "PART1.H", true, 46},    {kNcSending, "PART1.H", true, 46},
        {kNcBufferFull, "P.H", true, 46},  {kNcHeld, "PART1.H", true, 46},
        {kNcAnnounced, "P.H", true, 46},   {kNcReady, "PART1.H", true, 46},
        {kNcReady, "", true, 32},          {kNcFailed, "", true, 32},
        {kNcEnded, "", true, 32},          {kNcCancelled, "", true, 32},
        {kNcFailed, "PART1.H", false, 32}, {kNcEnded, std::string(80, 'P'), true, 31},
    };
    for (const Case& c : cases) {
        cmd_nc_state = c.state;
        EXPECT_EQ(cmd_nc_start_source(c.path.c_str(), c.has_program ? program("G1\n") : nullptr),
                  c.result)
            << "state " << c.state << " path " << c.path;
        EXPECT_EQ(cmd_nc_state, c.state);
        // A start refused at this stage must not leave its program behind as the open text.
        EXPECT_EQ(cmd_nc_file(), nullptr);
    }
    EXPECT_TRUE(device.sent.empty());

    cmd_nc_state = kNcEnded;
    EXPECT_EQ(cmd_nc_start_source(std::string(79, 'P').c_str(), program("G1\n")), 0);
}

TEST_F(NcFeed, OperationsOutsideTheirStatesGive46AndSendNothing) {
    using Op = std::function<std::uint16_t()>;
    const std::vector<std::pair<const char*, Op>> ops = {
        {"go", cmd_nc_go},       {"send_line", cmd_nc_send_line}, {"wait", cmd_nc_wait},
        {"ready", cmd_nc_ready}, {"resume", cmd_nc_resume},       {"await", cmd_nc_await_ready},
    };
    const std::map<std::string, std::vector<std::int16_t>> allowed = {
        {"go", {kNcAnnounced}}, {"send_line", {kNcSending}}, {"wait", {kNcSending, kNcAnnounced}},
        {"ready", {kNcHeld}},   {"resume", {kNcReady}},      {"await", {kNcBufferFull, kNcReady}},
    };
    const std::int16_t states[] = {kNcIdle,      kNcFailed, kNcSending, kNcBufferFull, kNcHeld,
                                   kNcAnnounced, kNcReady,  kNcEnded,   kNcCancelled};
    for (const auto& [name, op] : ops) {
        for (std::int16_t state : states) {
            const auto& ok = allowed.at(name);
            // The allowed pairs are left out because these operations would really run and change
            // the state or send. What remains must give 46.
            if (std::find(ok.begin(), ok.end(), state) != ok.end()) continue;
            cmd_nc_state = state;
            EXPECT_EQ(op(), 46) << name << " in state " << state;
            EXPECT_EQ(cmd_nc_state, state) << name;
        }
    }
    EXPECT_TRUE(device.sent.empty());
}

TEST_F(NcFeed, AFeedSendsEveryLineAsItStandsThenTheEnd) {
    // Both lines sit at the limit of a piece: 251 characters go in one telegram, while the 252nd
    // needs a second one that holds just "C".
    const std::string line251(251, 'A'), line252 = std::string(251, 'B') + "C";
    const std::string text = "%\nN10 G1 X5\n\n" + line251 + "\n" + line252 + "\nM30";
    start(text);
    while (cmd_nc_state == kNcSending) ASSERT_EQ(cmd_nc_send_line(), 0);

    EXPECT_EQ(cmd_nc_state, kNcEnded);
    const std::vector<std::string> expected = {"%", "N10 G1 X5", "", line251, std::string(251, 'B'),
                                               "C", "M30"};
    EXPECT_EQ(dnc.capture, expected);
    std::vector<std::string> telegrams(expected.size(), "S_NC");
    telegrams.push_back("T_FD");
    EXPECT_EQ(control.mnemonics(), telegrams);
    EXPECT_EQ(text_of(control.received[2]), std::string("S_NC\0", 5));  // the empty line
    EXPECT_EQ(cmd_nc_file(), nullptr);
    // Pieces are counted here, not lines of the text: its six lines make seven because the long
    // one is split.
    EXPECT_EQ(cmd_nc_line_count(), 7);
    // Each line's size with CR LF ends; the pieces of the long line and the last line, which
    // has no line end, count one byte over.
    EXPECT_EQ(cmd_nc_byte_count(), 3u + 11 + 2 + 253 + 252 + 3 + 4);
}

TEST_F(NcFeed, AnEmptyProgramEndsAtOnce) {
    start("");
    // The end is found at the first read, so T_FD goes out without any S_NC before it.
    EXPECT_EQ(cmd_nc_send_line(), 0);
    EXPECT_EQ(control.mnemonics(), std::vector<std::string>{"T_FD"});
    EXPECT_EQ(cmd_nc_state, kNcEnded);
}

TEST_F(NcFeed, RefusalsOfTheControl) {
    struct Case {
        std::uint8_t code;
        std::int16_t state;
        std::uint16_t result;
        bool stays_open;
    };
    const Case cases[] = {
        {110, kNcBufferFull, 0, true},
        {105, kNcEnded, 0, false},
        {111, kNcCancelled, 111, false},
        {36, kNcFailed, 36, false},
    };
    for (const Case& c : cases) {
        start("G1\nG2\n");
        // The present count is the index of the next S_NC, so the reply strikes G1 of this feed
        // whatever the earlier cases sent.
        dnc.forced_replies = {{dnc.line_telegrams, t_er(c.code)}};
        // 110 and 105 are not errors to the caller: the result is 0 and the state tells what
        // happened. The text stays open just for 110, where the line has to be sent again.
        EXPECT_EQ(cmd_nc_send_line(), c.result) << int(c.code);
        EXPECT_EQ(cmd_nc_state, c.state) << int(c.code);
        EXPECT_EQ(cmd_nc_file() != nullptr, c.stays_open) << int(c.code);
        EXPECT_EQ(cmd_nc_line_count(), 0) << int(c.code);
        EXPECT_EQ(control.mnemonics(), std::vector<std::string>{"S_NC"}) << int(c.code);
    }
}

TEST_F(NcFeed, ALineRefusedForAFullBufferGoesFirstAfterTheResume) {
    start("G1\nG2\nG3\n");
    // G1 fills the single place, so G2 is refused and makes the control owe an M_DR.
    dnc.capacity = 1;
    EXPECT_EQ(cmd_nc_send_line(), 0);
    EXPECT_EQ(cmd_nc_send_line(), 0);  // G2 refused: the buffer is full
    EXPECT_EQ(cmd_nc_state, kNcBufferFull);
    EXPECT_EQ(cmd_nc_send_line(), 46);

    EXPECT_EQ(cmd_nc_await_ready(), 0);  // sleeps until the control's M_DR
    EXPECT_EQ(cmd_nc_state, kNcReady);
    EXPECT_EQ(cmd_nc_resume(), 0);
    EXPECT_EQ(cmd_nc_state, kNcSending);
    EXPECT_EQ(cmd_nc_send_line(), 0);
    EXPECT_EQ(dnc.capture, (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(text_of(control.received[2]), "C_NC");  // the bare resume
    // The literal is split so that the mnemonic stands apart from the line. The length is 4 + 2
    // and the zero byte, 7 in all.
    EXPECT_EQ(text_of(control.received[3]), std::string("S_NC"
                                                        "G2\0",
                                                        7));
    EXPECT_EQ(cmd_nc_line_count(), 2);
    // G1 and G2 count 2 + 1 + 1 bytes each. The refused attempt at G2 adds nothing, so sending it
    // again does not count it twice.
    EXPECT_EQ(cmd_nc_byte_count(), 8u);
}

TEST_F(NcFeed, RunFeedsALongProgramThroughAFullBufferWithoutLosingALine) {
    std::string text;
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        lines.push_back("N" + std::to_string(i) + " G1 X" + std::to_string(i % 97));
        text += lines.back() + "\n";
    }
    start(text);
    dnc.capacity = 100;
    EXPECT_EQ(cmd_nc_run(), 0);
    EXPECT_EQ(cmd_nc_state, kNcEnded);
    EXPECT_EQ(dnc.capture, lines);
    EXPECT_EQ(cmd_nc_line_count(), 1000);
    const std::vector<std::string> sent = control.mnemonics();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "C_NC"), 9);
    EXPECT_EQ(sent.back(), "T_FD");
}

TEST_F(NcFeed, TheByteCountGoesPast16Bits) {
    const std::string line(250, 'X');
    std::string text;
    for (int i = 0; i < 300; ++i) text += line + "\n";
    start(text);
    EXPECT_EQ(cmd_nc_run(), 0);
    // Each line counts 250 + 1 + 1 bytes, which makes 75600 in all, more than the 65535 that 16
    // bits can hold.
    EXPECT_EQ(cmd_nc_byte_count(), 300u * 252);
}

TEST_F(NcFeed, EscapeAfterALineBreaksTheFeedOff) {
    start("G1\nG2\n");
    // The key is down before the line is sent, yet the line still goes out: the keyboard is looked
    // at after it, and the break with code 111 follows.
    keys->press(27);
    EXPECT_EQ(cmd_nc_send_line(), 111);
    EXPECT_EQ(cmd_nc_state, kNcCancelled);
    EXPECT_EQ(cmd_nc_file(), nullptr);
    ASSERT_EQ(control.received.size(), 2u);
    EXPECT_EQ(control.received[1], (Bytes{'T', '_', 'B', 'D', 1, 111}));

    // Any other key is read and dropped.
    start("G1\nG2\n");
    keys->press('x');
    EXPECT_EQ(cmd_nc_send_line(), 0);
    EXPECT_FALSE(plat_key_waiting());
}

TEST_F(NcFeed, EscapeWhileWaitingForTheControlBreaksTheFeedOff) {
    start("G1\nG2\n");
    dnc.capacity = 1;
    // The drain is set far beyond both keys below, so it is ESC at tick 100 that ends the wait and
    // not an M_DR. The x at 50 is passed over.
    dnc.drain_ticks = 500;
    clock->schedule_after_ticks(50, [this] { keys->press('x'); });
    clock->schedule_after_ticks(100, [this] { keys->press(27); });
    EXPECT_EQ(cmd_nc_run(), 111);
    EXPECT_EQ(cmd_nc_state, kNcCancelled);
    EXPECT_EQ(control.mnemonics(), (std::vector<std::string>{"S_NC", "S_NC", "T_BD"}));
    EXPECT_EQ(dnc.capture, std::vector<std::string>{"G1"});
}

TEST_F(NcFeed, AwaitLeavesAKeyForTheCaller) {
    start("G1\nG2\n");
    dnc.capacity = 1;
    dnc.drain_ticks = 500;
    clock->schedule_after_ticks(50, [this] { keys->press('q'); });
    ASSERT_EQ(cmd_nc_send_line(), 0);
    ASSERT_EQ(cmd_nc_send_line(), 0);
    // A key ends this wait with 24 and stays unread, unlike in cmd_nc_run, which takes the key
    // itself. The state is unchanged, so the caller may wait again.
    EXPECT_EQ(cmd_nc_await_ready(), 24);
    EXPECT_EQ(cmd_nc_state, kNcBufferFull);
    // Reading the key also clears the way for the second wait, which then lasts until the M_DR
    // that is still due.
    EXPECT_EQ(plat_read_key(), 'q');
    EXPECT_EQ(cmd_nc_await_ready(), 0);
}

TEST_F(NcFeed, AwaitEndsOnATelegramThatIsNoMessage) {
    start("G1\nG2\n");
    dnc.capacity = 1;
    dnc.drain_ticks = 500;
    clock->schedule_after_ticks(10, [this] { control.push(bytes_of("R_FL")); });
    ASSERT_EQ(cmd_nc_send_line(), 0);
    ASSERT_EQ(cmd_nc_send_line(), 0);
    EXPECT_EQ(cmd_nc_await_ready(), 21);
    // The telegram that ended the wait is left in the reply buffer, where the caller can look at
    // it.
    EXPECT_EQ(text_of(Bytes(cmd_reply_buffer, cmd_reply_buffer + 4)), "R_FL");
    EXPECT_EQ(cmd_nc_state, kNcBufferFull);
}

TEST_F(NcFeed, WaitReadyResumeAndCancel) {
    start("G1\nG2\n");
    EXPECT_EQ(cmd_nc_wait(), 0);
    EXPECT_EQ(cmd_nc_state, kNcHeld);
    EXPECT_EQ(cmd_nc_ready(), 0);
    EXPECT_EQ(cmd_nc_state, kNcReady);
    EXPECT_EQ(cmd_nc_resume(), 0);
    EXPECT_EQ(cmd_nc_send_line(), 0);
    // cmd_nc_ready adds no telegram here: it just moves the state from held to ready so that the
    // resume is allowed.
    EXPECT_EQ(control.mnemonics(), (std::vector<std::string>{"T_WT", "C_NC", "S_NC"}));

    // Sending: T_WT first, then C_CN. The text stays open.
    control.received.clear();
    EXPECT_EQ(cmd_nc_cancel(), 0);
    EXPECT_EQ(control.mnemonics(), (std::vector<std::string>{"T_WT", "C_CN"}));
    EXPECT_EQ(cmd_nc_state, kNcCancelled);
    EXPECT_NE(cmd_nc_file(), nullptr);

    // Buffer full, held, or never started: C_CN alone.
    for (std::int16_t state : {kNcBufferFull, kNcHeld, kNcIdle}) {
        cmd_nc_state = state;
        control.received.clear();
        EXPECT_EQ(cmd_nc_cancel(), 0);
        EXPECT_EQ(control.mnemonics(), std::vector<std::string>{"C_CN"}) << state;
        EXPECT_EQ(cmd_nc_state, kNcCancelled);
    }
}

TEST_F(NcFeed, FailedCancelAndResumeKeepTheirStates) {
    start("G1\n");
    // This replaces the answers of `dnc` for the rest of the test: T_WT gets no reply as before,
    // and anything else is refused with 46.
    control.answer = [](const Bytes& t) -> Answer {
        if (text_of(Bytes(t.begin(), t.begin() + 4)) == "T_WT") return {};
        return {t_er(46)};
    };
    EXPECT_EQ(cmd_nc_cancel(), 46);
    // The T_WT had already gone out when the C_CN was refused, so the feed is held and no longer
    // sending.
    EXPECT_EQ(cmd_nc_state, kNcHeld);
    cmd_nc_state = kNcReady;
    EXPECT_EQ(cmd_nc_resume(), 46);
    EXPECT_EQ(cmd_nc_state, kNcReady);
    EXPECT_EQ(control.mnemonics(), (std::vector<std::string>{"T_WT", "C_CN", "C_NC"}));
}

TEST_F(NcFeed, AResumeWithNothingToSendIsRefused) {
    // M_DR from a fresh program and after a finished feed: no text is open.
    for (bool after_feed : {false, true}) {
        if (after_feed) {
            start("");
            ASSERT_EQ(cmd_nc_send_line(), 0);
        }
        // The message is handed straight to the dispatcher. It sets kNcReady even though no
        // program is open, so the resume has to check for an open text as well as the state.
        ASSERT_EQ(link_dispatch_unsolicited(reinterpret_cast<const std::uint8_t*>("M_DR"), 4), 0);
        control.received.clear();
        EXPECT_EQ(cmd_nc_resume(), 46);
        EXPECT_EQ(cmd_nc_state, kNcReady);
        EXPECT_TRUE(control.received.empty());
    }
}

TEST_F(NcFeed, ANewStartClosesTheTextAnEarlierFeedLeftOpen) {
    bool first_closed = false;
    cmd_nc_state = kNcEnded;
    ASSERT_EQ(cmd_nc_start_source("A.H", program("G1\n", &first_closed)), 0);
    ASSERT_EQ(cmd_nc_cancel(), 0);
    // The cancel leaves its text open; it is the next start that closes it.
    EXPECT_FALSE(first_closed);

    // A refused start keeps its own text and has closed the old one.
    control.answer = [](const Bytes&) { return Answer{t_er(45)}; };
    bool second_closed = false;
    EXPECT_EQ(cmd_nc_start_source("B.H", program("G2\n", &second_closed)), 45);
    EXPECT_TRUE(first_closed);
    EXPECT_FALSE(second_closed);
    EXPECT_EQ(cmd_nc_state, kNcCancelled);
    EXPECT_NE(cmd_nc_file(), nullptr);
}

TEST_F(NcFeed, ALineHoldingAZeroByteIsNotSent) {
    start(std::string("G1\nG2\0X\nG3\n", 11));
    EXPECT_EQ(cmd_nc_send_line(), 0);
    EXPECT_EQ(cmd_nc_send_line(), 104);
    EXPECT_EQ(cmd_nc_state, kNcFailed);
    EXPECT_EQ(cmd_nc_file(), nullptr);
    EXPECT_EQ(dnc.capture, std::vector<std::string>{"G1"});
    // The zero would end the line early on the control's side, so G2 is stopped before sending. No
    // break goes out either: the one telegram is G1.
    EXPECT_EQ(control.received.size(), 1u);
}

// The answer to the S_NC counted `index` (from 0) comes `ticks` late; the others as the
// control gives them.
void answer_late(DncControl& dnc, TestControl& control, VirtualClock& clock, std::size_t index,
                 std::uint32_t ticks) {
    control.answer = [&dnc, &control, &clock, index, ticks](const Bytes& t) -> Answer {
        // The index is compared before dnc.answer() runs, because that call counts the line up.
        if (text_of(Bytes(t.begin(), t.begin() + 4)) == "S_NC" && dnc.line_telegrams == index) {
            // The control takes the line into its buffer now and just the reply is held back, as
            // if it were slow on the line. The reply is copied into the scheduled function, which
            // runs after this one has returned.
            Answer taken = dnc.answer(t);
            clock.schedule_after_ticks(ticks, [&control, taken] { control.push(taken.front()); });
            return {};
        }
        return dnc.answer(t);
    };
}

TEST_F(NcFeed, OnlyAStopKeyEndsTheWaitForALinesAnswer) {
    const std::string text = "N10 G1\nN20 G2\nN30 G3\n";
    // Another key while the answer to line 2 is late changes nothing.
    start(text);
    // Index 1 is the second line. Its answer is due after 100 ticks, so a key at tick 40 falls
    // into the wait for it.
    answer_late(dnc, control, *clock, 1, 100);
    clock->schedule_after_ticks(40, [this] { keys->press('x'); });
    EXPECT_EQ(cmd_nc_run(), 0);
    EXPECT_EQ(dnc.capture, (std::vector<std::string>{"N10 G1", "N20 G2", "N30 G3"}));
    EXPECT_FALSE(plat_key_waiting());

    // ESC (Ctrl-C reads as ESC) ends it: the late answer is still taken, so the line counts,
    // and the break follows it.
    for (int key : {27, 3}) {
        SCOPED_TRACE(key);
        cmd_nc_reset();
        // The count is set back so that index 1 means the second line of this feed again.
        dnc.line_telegrams = 0;
        dnc.capture.clear();
        start(text);
        answer_late(dnc, control, *clock, 1, 100);
        clock->schedule_after_ticks(40, [this, key] { keys->press(key); });
        EXPECT_EQ(cmd_nc_run(), 111);
        EXPECT_TRUE(cmd_nc_broken_by_pc());
        EXPECT_EQ(cmd_nc_state, kNcCancelled);
        EXPECT_EQ(control.mnemonics(), (std::vector<std::string>{"S_NC", "S_NC", "T_BD"}));
        EXPECT_EQ(cmd_nc_position().line, 2u);
        EXPECT_EQ(cmd_nc_position().block, 20u);
        EXPECT_EQ(cmd_nc_line_count(), 2);
    }
}

TEST_F(NcFeed, AStopTellsTheControlWhereverTheFeedStands) {
    struct Case {
        const char* what;
        // Brings a feed that has just been started into the situation that the stop is to find.
        std::function<void(DncControl&)> reach;
        bool escape;  // ESC is pressed before the steps
        std::uint16_t cause;
        std::vector<std::string> telegrams;
    };
    const Case cases[] = {
        {"announced, nothing sent",
         [](DncControl&) { cmd_nc_state = kNcAnnounced; },
         false,
         24,
         {"T_WT", "C_CN"}},
        {"a line refused",
         [](DncControl& d) {
             // The second line is refused with 36. That ends the feed on this side without a break
             // being sent, so the stop still owes the control its T_BD.
             d.forced_replies = {{d.line_telegrams + 1, t_er(36)}};
             cmd_nc_send_line();
             cmd_nc_send_line();
         },
         false,
         36,
         {"T_BD", "C_CN"}},
        {"the buffer full",
         [](DncControl& d) {
             d.capacity = 1;
             d.drain_ticks = 100000;
             cmd_nc_send_line();
             cmd_nc_send_line();
         },
         false,
         8,
         {"T_BD", "C_CN"}},
        {"broken off by ESC", [](DncControl&) { cmd_nc_send_line(); }, true, 111, {"C_CN"}},
        {"ended early by the control",
         [](DncControl& d) {
             d.forced_replies = {{d.line_telegrams, t_er(105)}};
             cmd_nc_send_line();
         },
         false,
         105,
         {"C_CN"}},
        {"the program cannot be read on",
         [](DncControl&) {
             // The program from start() is given up, and one whose stream fails during reading
             // takes its place.
             cmd_nc_reset();
             cmd_nc_state = kNcCancelled;
             cmd_nc_start_source("P.H", open_failing_stream("G1\nG2\nG3 X"));
             cmd_nc_go();
             while (cmd_nc_send_line() == 0 && cmd_nc_state == kNcSending) {
             }
         },
         false,
         33,
         {"T_BD", "C_CN"}},
        {"the line gone", [](DncControl&) { cmd_nc_send_line(); }, false, 13, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start("G1\nG2\nG3\n");
        // The cases change the control's settings, and a buffer left full or a forced reply would
        // otherwise reach into the next one.
        dnc.capacity = 1000;
        dnc.buffered = 0;
        dnc.forced_replies.clear();
        if (c.escape) keys->press(27);
        c.reach(dnc);
        // Clears what the steps sent, so the comparison sees the telegrams of the stop alone.
        // After ESC the T_BD has gone out already and just C_CN is left.
        control.received.clear();
        EXPECT_EQ(cmd_nc_stop(c.cause), 0);
        EXPECT_EQ(control.mnemonics(), c.telegrams);
        EXPECT_EQ(cmd_nc_file(), nullptr);
        if (c.cause != 13) {
            EXPECT_EQ(cmd_nc_state, kNcCancelled);
        }
        EXPECT_EQ(control.received.empty() ? Bytes{} : control.received.back(),
                  c.telegrams.empty() ? Bytes{} : bytes_of(c.telegrams.back()));
        if (!c.telegrams.empty() && c.telegrams[0] == "T_BD") {
            // The break carries 111 whatever the cause given to the stop was, be it 36, 8 or 33.
            EXPECT_EQ(control.received[0], (Bytes{'T', '_', 'B', 'D', 1, 111}));
        }
    }
}

TEST_F(NcFeed, ClearTakesTheControlsNoFeedForDone) {
    control.answer = [](const Bytes&) { return Answer{t_er(46)}; };
    cmd_nc_reset();
    EXPECT_EQ(cmd_nc_cancel(), 46);
    // A plain cancel reports the 46 and keeps the state, whereas cmd_nc_clear, given the same
    // reply, goes on to kNcCancelled.
    EXPECT_EQ(cmd_nc_state, kNcIdle);
    EXPECT_EQ(cmd_nc_clear(), 0);
    EXPECT_EQ(cmd_nc_state, kNcCancelled);
    // Any other refusal is one.
    control.answer = [](const Bytes&) { return Answer{t_er(45)}; };
    EXPECT_EQ(cmd_nc_clear(), 45);
    // A start may follow the cleared feed.
    control.answer = [](const Bytes&) { return Answer{kTok}; };
    EXPECT_EQ(cmd_nc_start_source("P.H", program("G1\n")), 0);
}

TEST_F(NcFeed, AFullBufferIsWaitedOutWithoutTheReplyLimit) {
    // No key can come, and the reply limit is 2 s; the buffer stays full for 20 s.
    keys->set_interactive(false);
    link_reply_limit_s = 2;
    // Static because the observer below has no captures and could not reach an ordinary local
    // variable.
    static int reports = 0;
    reports = 0;
    link_set_progress_observer([](const LinkProgress& p) {
        if (p.kind == LinkProgressKind::kProgram && cmd_nc_state == kNcBufferFull) ++reports;
    });
    start("G1\nG2\nG3\n");
    dnc.capacity = 1;
    // At about 18 ticks a second this is 360 ticks for 20 s. G2 and G3 are each refused once, so
    // there are two such waits, hence the factor 2 in the bounds below.
    dnc.drain_ticks = 20 * 18;
    EXPECT_EQ(cmd_nc_run(), 0);
    EXPECT_EQ(dnc.capture, (std::vector<std::string>{"G1", "G2", "G3"}));
    // The progress line heard of the wait about once a second.
    EXPECT_GE(reports, 2 * 18);
    EXPECT_LE(reports, 2 * 21);

    // With a bound of its own the wait ends there, and the feed with it.
    start("G1\nG2\nG3\n");
    // G3 of the feed before still fills the single place; without this G1 would be refused at
    // once.
    dnc.buffered = 0;
    cmd_nc_set_ready_limit(5);
    EXPECT_EQ(cmd_nc_run(), 8);
    EXPECT_EQ(cmd_nc_state, kNcFailed);
    // The limits and the observer are global, so they are put back for the tests that follow.
    cmd_nc_set_ready_limit(0);
    link_set_progress_observer(nullptr);
    link_reply_limit_s = 0;
}

TEST_F(NcFeed, BlockNumbers) {
    // -1 stands for a line without a block number. The last case is 2 to the power of 32, one more
    // than the 32-bit result can hold, and counts as none.
    const std::pair<const char*, long> cases[] = {
        {"N10 G1", 10},
        {"  n20", 20},
        {"/N30 X1", 30},
        {"/1 N40", 40},
        {"\tN0050", 50},
        {"G1 N60", -1},
        {"N", -1},
        {"NX1", -1},
        {"", -1},
        {"N429496729", 429496729},
        {"N4294967296", -1},
    };
    for (const auto& [line, want] : cases) {
        std::uint32_t number = 0;
        bool found = cmd_nc_block_number(line, number);
        EXPECT_EQ(found, want >= 0) << line;
        // The number is compared only when one was found, so the test asks nothing about its value
        // after a failure.
        if (found) {
            EXPECT_EQ(number, static_cast<std::uint32_t>(want)) << line;
        }
    }
}

TEST_F(NcFeed, ResumeFromALineOrABlockAndThePositionOfTheFeed) {
    // A long line comes in two pieces but counts as one line; the last line has no line end.
    const std::string text = "%\nN10 G1\nG2\n" + std::string(300, 'L') + "\nN40 G4\nN50 G5\nM30";
    struct Case {
        const char* what;
        std::function<std::uint16_t()> skip;
        std::vector<std::string> sent;
        std::uint32_t taken_before;  // the position right after the skip
    };
    const Case cases[] = {
        {"from the top",
         [] { return std::uint16_t{0}; },
         {"%", "N10 G1", "G2", std::string(251, 'L'), std::string(49, 'L'), "N40 G4", "N50 G5",
          "M30"},
         0},
        {"from line 3",
         [] { return cmd_nc_skip_to_line(3); },
         {"G2", std::string(251, 'L'), std::string(49, 'L'), "N40 G4", "N50 G5", "M30"},
         2},
        {"from line 5", [] { return cmd_nc_skip_to_line(5); }, {"N40 G4", "N50 G5", "M30"}, 4},
        {"from block 50", [] { return cmd_nc_skip_to_block(50); }, {"N50 G5", "M30"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dnc.capture.clear();
        cmd_nc_state = kNcCancelled;
        ASSERT_EQ(cmd_nc_start_source("P.H", program(text)), 0);
        ASSERT_EQ(c.skip(), 0);
        EXPECT_EQ(cmd_nc_position().line, c.taken_before);
        EXPECT_EQ(cmd_nc_run(), 0);
        EXPECT_EQ(dnc.capture, c.sent);
        EXPECT_EQ(cmd_nc_position().line, 7u);
        // The last line, M30, has no number of its own, so the position keeps the block of the
        // line before it.
        EXPECT_EQ(cmd_nc_position().block, 50u);
        EXPECT_TRUE(cmd_nc_position().has_block);
    }

    // Past the end, and a block no line has: 105, nothing sent.
    for (auto skip : {std::function<std::uint16_t()>([] { return cmd_nc_skip_to_line(8); }),
                      std::function<std::uint16_t()>([] { return cmd_nc_skip_to_block(20); })}) {
        cmd_nc_state = kNcCancelled;
        ASSERT_EQ(cmd_nc_start_source("P.H", program(text)), 0);
        // Drops the announcement of the start, so anything left in the record would come from the
        // skip.
        control.received.clear();
        EXPECT_EQ(skip(), 105);
        EXPECT_TRUE(control.received.empty());
    }
    // Only before the first line.
    start(text);
    // start() has already called cmd_nc_go, so the feed is sending and a skip is refused even
    // though no line has gone out.
    EXPECT_EQ(cmd_nc_skip_to_line(2), 46);
}

TEST_F(NcFeed, AnEarlyEndIsNoCompleteFeed) {
    start("G1\nG2\nG3\n");
    dnc.forced_replies = {{1, t_er(105)}};
    // cmd_nc_send_line gives 0 for the same refusal; the run returns 105 so that its caller does
    // not take the feed for complete.
    EXPECT_EQ(cmd_nc_run(), 105);
    EXPECT_TRUE(cmd_nc_ended_early());
    EXPECT_EQ(cmd_nc_state, kNcEnded);
    // G1 was accepted and G2 got the 105, so the position stays at the last line the control took.
    EXPECT_EQ(cmd_nc_position().line, 1u);
    EXPECT_NE(control.mnemonics().back(), "T_FD");
}

}  // namespace
