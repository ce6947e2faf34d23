// SPDX-License-Identifier: Apache-2.0
// Scenario files: how their lines read, and zemsim playing them against the library's link
// layer as the PC that serves the control's requests. Also the control's own telegram sent
// while the PC waits for the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "remote/access.h"
#include "remote/nc_program.h"
#include "sim/script.h"
#include "tests/sim/raw_pc.h"
#include "tests/support/sim_fixture.h"

namespace {

// What zemsim exits with when its scenario did not go as written; a scenario played to its end
// gives 0.
constexpr int kScriptFailed = 3;

// ---- reading ----

struct ParsedStep {
    const char* line;
    ScriptStep::Kind kind;
    const char* mnemonic;
    // The bytes after the mnemonic.
    Bytes payload;
};

TEST(SimScriptText, StepsAndTheirFields) {
    // A bare number is one byte; u16: and u32: put the high byte first, so u16:258 gives 1, 2.
    // Quoted text gets a closing zero, hex such as 0x0aFF does not. A lone code after T_ER gains a
    // leading 1, so 55 reads as {1, 55}, while the two numbers after T_BD are taken as they stand.
    // The closing "..." adds no bytes.
    const ParsedStep cases[] = {
        {"send C_DD \"\\OLD\"", ScriptStep::Kind::kSend, "C_DD",
         bytes_of(std::string("\\OLD") + '\0')},
        {"  send C_FA 3 0 \"A B\" 0x0aFF", ScriptStep::Kind::kSend, "C_FA",
         Bytes{3, 0, 'A', ' ', 'B', 0, 0x0a, 0xff}},
        {"send S_DR u32:10 u16:258 \"\"", ScriptStep::Kind::kSend, "S_DR",
         Bytes{0, 0, 0, 10, 1, 2, 0}},
        {"expect T_ER 55", ScriptStep::Kind::kExpect, "T_ER", Bytes{1, 55}},
        {"expect T_BD 1 111", ScriptStep::Kind::kExpect, "T_BD", Bytes{1, 111}},
        {"expect S_FI u32:5 ...", ScriptStep::Kind::kExpect, "S_FI", Bytes{0, 0, 0, 5}},
        {"expect S_FL* out.bin", ScriptStep::Kind::kExpectSeries, "S_FL", {}},
        {"wait-for A_LG", ScriptStep::Kind::kWaitFor, "A_LG", {}},
        {"wait-idle 1.5s", ScriptStep::Kind::kWaitIdle, "", {}},
        {"pause 20", ScriptStep::Kind::kPause, "", {}},
    };
    for (const ParsedStep& c : cases) {
        SimScript script;
        std::string error;
        ASSERT_TRUE(sim_parse_script(c.line, "/base", SimRegistry{}, script, error))
            << c.line << ": " << error;
        ASSERT_EQ(script.steps.size(), 1u) << c.line;
        const ScriptStep& step = script.steps[0];
        EXPECT_EQ(step.kind, c.kind) << c.line;
        EXPECT_EQ(step.mnemonic, c.mnemonic) << c.line;
        EXPECT_EQ(step.payload, c.payload) << c.line;
    }
    SimScript script;
    std::string error;
    ASSERT_TRUE(
        sim_parse_script("# comment\n\nexpect T_OK\nexpect S_FI u32:5 ...\nwait-idle\n"
                         "pause 2s\nexpect S_FL* out.bin\n",
                         "/base", SimRegistry{}, script, error))
        << error;
    ASSERT_EQ(script.steps.size(), 5u);
    EXPECT_EQ(script.steps[0].line, 3);
    // Tells an expect with a mnemonic alone from one that also names its data.
    EXPECT_FALSE(script.steps[0].payload_given);
    EXPECT_TRUE(script.steps[1].prefix);
    // A wait-idle without a time gets the default.
    EXPECT_EQ(script.steps[2].ms, kScriptIdleMs);
    EXPECT_EQ(script.steps[3].ms, 2000);
    EXPECT_EQ(script.steps[4].file, "/base/out.bin");
}

TEST(SimScriptText, SeriesFromAFileInPieces) {
    SimRoot dir;
    // The root keeps drive D: in its directory D, which is why the script's base directory below
    // is dir.path() + "/D".
    dir.add_file("D:DATA.BIN", "abcdefghij");
    dir.add_file("D:EMPTY.BIN", "");
    SimScript script;
    std::string error;
    ASSERT_TRUE(sim_parse_script("send S_FL* DATA.BIN 4\nsend S_FL* EMPTY.BIN\nsend S_FL* DATA.BIN",
                                 dir.path() + "/D", SimRegistry{}, script, error))
        << error;
    ASSERT_EQ(script.steps.size(), 3u);
    // Ten bytes in pieces of four leave a last piece of two. An empty file gives no piece at all,
    // and without a size the ten bytes fit into one.
    EXPECT_EQ(script.steps[0].pieces,
              (std::vector<SimBytes>{bytes_of("abcd"), bytes_of("efgh"), bytes_of("ij")}));
    EXPECT_TRUE(script.steps[1].pieces.empty());
    EXPECT_EQ(script.steps[2].pieces, std::vector<SimBytes>{bytes_of("abcdefghij")});
}

TEST(SimScriptText, FaultyLinesAreRefusedWithTheirNumber) {
    // Among these are numbers one past their limit (256 for a byte, 65536 for u16, 253 for a
    // piece), half a hex byte, a file that does not exist, and a keyword in quotes, which is not
    // taken as a keyword.
    const char* const faulty[] = {
        "send",
        "send C_D",
        "send C_DD \"open",
        "send C_DD 256",
        "send C_DD 0x1",
        "send C_DD u16:65536",
        "expect",
        "expect S_FL* a b",
        "send S_FL* missing.bin",
        "send S_FL* x.bin 253",
        "send S_FL* x.bin 0",
        "wait-idle soon",
        "wait-for",
        "pause",
        "jump 3",
        "\"send\" T_OK",
    };
    for (const char* line : faulty) {
        SimScript script;
        std::string error;
        EXPECT_FALSE(sim_parse_script(std::string("expect T_OK\n") + line, "/nowhere",
                                      SimRegistry{}, script, error))
            << line;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << line << " gave: " << error;
    }
}

// A topic's step keyword stands for the built-in steps it expands into.
bool expand_remove(const std::vector<std::string>& words, std::vector<std::string>& lines,
                   std::string& error) {
    // The words come without the keyword: for remove-dir "\OLD" 55 they are \OLD and 55.
    if (words.size() != 2) {
        error = "two words wanted";
        return false;
    }
    // These lines are parsed as script text again. The name arrives without its quotes, so it has
    // to be quoted anew, or a blank in it would split it in two.
    lines = {"send C_DD " + sim_script_quote(words[0]), "expect T_ER " + words[1]};
    return true;
}

TEST(SimScriptText, TopicStepsExpandIntoBuiltInSteps) {
    SimRegistry registry;
    registry.add(SimScriptStepKind{"remove-dir", "remove-dir NAME CODE", &expand_remove});
    SimScript script;
    std::string error;
    ASSERT_TRUE(sim_parse_script("remove-dir \"\\OLD\" 55", "", registry, script, error)) << error;
    ASSERT_EQ(script.steps.size(), 2u);
    EXPECT_EQ(script.steps[0].payload, bytes_of(std::string("\\OLD") + '\0'));
    EXPECT_EQ(script.steps[1].payload, (Bytes{1, 55}));
    // Both steps carry the number of the line they were expanded from, so a message points to what
    // stands in the file.
    EXPECT_EQ(script.steps[1].line, 1);
    EXPECT_FALSE(sim_parse_script("remove-dir X", "", registry, script, error));
    // The parser puts the keyword's usage before the message of the expanding function.
    EXPECT_NE(error.find("remove-dir NAME CODE: two words wanted"), std::string::npos) << error;
}

// ---- playing against the library ----

class SimScriptPlay : public ::testing::Test {
   protected:
    // Also runs when an ASSERT left the test early. By then the SimControl, a local of the test,
    // is gone, so the link is closed without a control at the other end.
    void TearDown() override {
        if (opened_) link_close();
        ::unsetenv("ZEM_COM1");
    }

    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before zemsim is started with the path. The name is fixed: a second call replaces the first
    // script.
    std::string write_script(const std::string& text) {
        std::string path = root_.path() + "/scenario.txt";
        std::ofstream(path) << text;
        return path;
    }

    // The library finds the device for COM1 through the environment variable, so it is set before
    // link_open(). If opening fails, only this helper returns and opened_ stays false, which keeps
    // TearDown() from closing a link that is not open.
    void open_link(SimControl& sim) {
        ::setenv("ZEM_COM1", sim.device().c_str(), 1);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        opened_ = true;
    }

    // Waits for the control's next request as a serving PC does; the control's own telegrams
    // on the way are dispatched. Returns the request, empty when none came.
    SimBytes next_request() {
        // Nothing received and only own telegrams received both mean another try, ten at most. Any
        // other result is a failure of the test and ends the wait at once.
        for (int tries = 0; tries < 10; ++tries) {
            std::uint8_t buffer[kLinkBufferSize] = {};
            std::uint16_t id = 0, length = 0;
            std::uint16_t result = link_receive_request(buffer, id, length);
            if (result == kLinkOk) return SimBytes(buffer, buffer + length);
            // 16: no ENQ within the character wait; 19: only the control's own telegrams.
            if (result != kLinkNoTelegram && result != kLinkOnlyMessages) {
                ADD_FAILURE() << "link_receive_request gave " << result;
                return {};
            }
        }
        return {};
    }

    // One exchange of the library expecting `expected`: the reply, also when it is another
    // telegram (result 21); empty after any other result.
    static SimBytes exchange(const SimBytes& request, const char* expected) {
        std::uint8_t buffer[kLinkBufferSize] = {};
        // The buffer serves both ways: it goes in with the expected mnemonic in its first four
        // bytes and comes back with the reply. `length` likewise goes in as the room available and
        // comes back as the reply's size.
        std::memcpy(buffer, expected, 4);
        std::uint16_t length = sizeof buffer;
        std::uint16_t result = link_transact(
            request.data(), static_cast<std::uint16_t>(request.size()), buffer, length);
        // An unexpected telegram is let through because a series ends that way: the caller waits
        // for S_FL and finally gets T_FD.
        if (result != kLinkOk && result != kLinkUnexpected) {
            ADD_FAILURE() << "link_transact gave " << result;
            return {};
        }
        return SimBytes(buffer, buffer + length);
    }

    // Waits as a serving PC does until the control's own telegrams have come and been
    // dispatched (result 19). False when a request came instead, or nothing.
    bool own_telegrams_dispatched() {
        for (int tries = 0; tries < 5; ++tries) {
            std::uint8_t buffer[kLinkBufferSize] = {};
            std::uint16_t id = 0, length = 0;
            std::uint16_t result = link_receive_request(buffer, id, length);
            if (result == kLinkOnlyMessages) return true;
            // A request received here is lost to the test, so this is called just where none is
            // due.
            if (result != kLinkNoTelegram) return false;
        }
        return false;
    }

    // Compares whole lines; the start of a line is not enough.
    static bool has_line(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    ScopedFakeKeyboard keyboard_;
    // Lives longer than the SimControl inside each test, so the scenario and its files stay in
    // place until zemsim has ended.
    SimRoot root_;
    // A test that closes the link itself has to clear this, or TearDown() would close it a second
    // time.
    bool opened_ = false;
};

TEST_F(SimScriptPlay, TheExitCodeTellsWhetherThePcAnsweredAsExpected) {
    struct Case {
        std::uint16_t answer;
        int exit_code;
        const char* last_line;
    } cases[] = {
        {55, 0, "SCRIPT done"},
        {54, kScriptFailed, "SCRIPT mismatch line 4: expected T_ER 0137, got T_ER 0136"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SimControl sim({"--script", write_script("wait-idle 100ms\n"
                                                 "# the PC has no such directory\n"
                                                 "send C_DD \"\\OLD\"\n"
                                                 "expect T_ER 55\n")},
                       root_.path());
        open_link(sim);
        EXPECT_EQ(next_request(), bytes_of(std::string("C_DD\\OLD") + '\0'));
        EXPECT_EQ(link_send_error(c.answer), kLinkOk);
        // The control has to have judged the answer before the link is closed, or the closing
        // could cut the scenario short.
        EXPECT_TRUE(sim.wait_for_line(c.last_line, 5000)) << sim.log_lines().back();
        // The next round opens the link to a new control, so this one is closed here and not left
        // to TearDown().
        link_close();
        opened_ = false;
        // A stopped zemsim hands back the outcome of its script: 0 when done, 3 after a mismatch.
        EXPECT_EQ(sim.stop(), c.exit_code);
        // The line holds in both rounds, as the request went out before the answer was judged: 5c
        // 4f 4c 44 00 is \OLD and its zero.
        EXPECT_TRUE(has_line(sim.log_lines(), "CTL>PC C_DD 5c4f4c4400"));
    }
}

// The control fetches a file from the PC, pushes one to it, and tells it that it is ready
// again; the PC logs in first and then serves.
TEST_F(SimScriptPlay, SeriesBothWaysAndAnOwnTelegram) {
    root_.add_file("D:PUSH.BIN", "0123456789");
    const std::string fetched = root_.path() + "/D/FETCHED.BIN";
    // The wait for A_LG holds back the first request until the PC has logged in. The paths are
    // relative to the script's directory, so D/ is the root's drive D:.
    SimControl sim({"--script", write_script("wait-for A_LG\n"
                                             "send R_FL \"\\A.NC\"\n"
                                             "expect S_FL* D/FETCHED.BIN\n"
                                             "send C_FL \"\\B.NC\"\n"
                                             "expect T_OK\n"
                                             "send S_FL* D/PUSH.BIN 4\n"
                                             "send M_DR\n")},
                   root_.path());
    open_link(sim);
    ASSERT_EQ(cmd_login("FILESYS"), kLinkOk);

    EXPECT_EQ(next_request(), bytes_of(std::string("R_FL\\A.NC") + '\0'));
    // The data includes the closing zeros: 6 and 7 bytes, the 13 that the log reports below.
    const std::vector<SimBytes> sent = {bytes_of(std::string("first") + '\0'),
                                        bytes_of(std::string("second") + '\0')};
    for (const SimBytes& data : sent) {
        SimBytes t = bytes_of("S_FL");
        t.insert(t.end(), data.begin(), data.end());
        EXPECT_EQ(exchange(t, "T_OK"), bytes_of("T_OK"));
    }
    const SimBytes end = bytes_of("T_FD");
    // T_FD ends the series and gets no answering telegram, so it is just sent and not exchanged.
    ASSERT_EQ(link_send(end.data(), 4), kLinkOk);

    EXPECT_EQ(next_request(), bytes_of(std::string("C_FL\\B.NC") + '\0'));
    std::vector<std::string> pieces;
    // The first T_OK accepts C_FL, and each further one acknowledges a piece and draws the next.
    // Should an exchange fail, it returns nothing, and the size check in the loop ends the test
    // instead of letting it go round forever.
    for (SimBytes reply = exchange(bytes_of("T_OK"), "S_FL"); reply != bytes_of("T_FD");
         reply = exchange(bytes_of("T_OK"), "S_FL")) {
        ASSERT_GE(reply.size(), 4u);
        ASSERT_EQ(std::string(reply.begin(), reply.begin() + 4), "S_FL");
        pieces.emplace_back(reply.begin() + 4, reply.end());
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"0123", "4567", "89"}));

    // Put into another state first, so that kNcReady afterwards can come from nothing but the
    // dispatched M_DR.
    cmd_nc_state = kNcIdle;
    EXPECT_TRUE(own_telegrams_dispatched());
    EXPECT_EQ(cmd_nc_state, kNcReady) << "M_DR not dispatched";
    EXPECT_TRUE(sim.wait_for_line("SCRIPT done", 5000));
    // The file holds the data of both telegrams joined, without their mnemonics. The length is
    // given because the text contains zeros.
    EXPECT_EQ(root_.content("D:FETCHED.BIN"), std::string("first\0second\0", 13));
    link_close();
    opened_ = false;
    EXPECT_EQ(sim.stop(), 0);
    const std::vector<std::string> lines = sim.log_lines();
    EXPECT_TRUE(has_line(lines, "SERIES S_FL received 2 telegrams (13 bytes), T_FD"));
    EXPECT_TRUE(has_line(lines, "SERIES S_FL sent 3 telegrams (10 bytes), T_FD"));
}

// While the PC only waits for the line (as a serving PC does), the control's own telegram
// goes out at its time and the PC dispatches it.
TEST_F(SimScriptPlay, UnsolicitedTelegramReachesAPcWaitingForTheLine) {
    SimControl sim({"--unsolicited", "M_SC:01000080@0.3", "--unsolicited", "X_PC:0200@0"},
                   root_.path());
    // These variables belong to the library and outlast a single test, so they are cleared before
    // the link opens; whatever they hold afterwards came over this line.
    std::memset(link_status_bits, 0, sizeof link_status_bits);
    link_status_changed = 0;
    link_msg_text_ready = 0;
    open_link(sim);
    // The two telegrams are due 0.3 s apart, so they may be dispatched in one wait or in two. The
    // loop ends as soon as M_SC, the later one, has changed the status.
    for (int tries = 0; tries < 2 && !link_status_changed; ++tries) {
        EXPECT_TRUE(own_telegrams_dispatched());
    }
    EXPECT_EQ(link_status_changed, 1);
    // The four data bytes of M_SC, stored in the order they were sent.
    EXPECT_EQ(Bytes(link_status_bits, link_status_bits + 4), (Bytes{1, 0, 0, 0x80}));
    EXPECT_EQ(link_msg_text_ready, 1);
    std::vector<std::string> lines = sim.telegram_lines();
    // They go out by their times and not in the order of the command line: X_PC was given second
    // but is due at 0.
    EXPECT_EQ(lines, (std::vector<std::string>{"CTL>PC X_PC 0200", "CTL>PC M_SC 01000080"}));
}

}  // namespace
