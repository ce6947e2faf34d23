// SPDX-License-Identifier: Apache-2.0
// The simulated control's answers to the erase tool's telegrams, driven with raw bytes over
// its pseudo-terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/sim/raw_pc.h"
#include "tests/support/sim_fixture.h"

namespace {

// The same five digits are configured in the control and sent by the telegrams. The log checks
// search for them both as plain text and as hex, so a new value needs no other change as long as
// it differs from 11111, the code the wrong-code row sends.
constexpr char kCode[] = "40219";

std::string hex(const std::string& text) {
    std::string out;
    // Two hex digits and the closing zero that snprintf writes.
    char b[3];
    // The unsigned type matters: a negative char would widen to ffffffxx and be cut to "ff" in the
    // small buffer.
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

Bytes attribute(std::uint8_t selector, std::uint8_t value, const std::string& name,
                const std::string& code) {
    // The two bytes come last in the call but travel first: selector 3 and value 0 for
    // PLC:CYCLE.SYS give 03 00, the name, a zero, the code, a zero, as the log check below spells
    // out.
    return telegram("C_FA", {name, code}, {selector, value});
}

struct Exchange {
    const char* what;
    Bytes request;
    Bytes reply;
};

TEST(SimTelegrams, EraseTelegramsAnsweredByFileState) {
    SimRoot root;
    root.add_file("PLC:CYCLE.SYS", "cycle", true);
    root.add_file("PLC:SOFTKEYS.SYS", "keys", false);
    root.add_file("PLC:sub\\lower.nc", "nc", true);
    std::string outside = root.path() + "/outside.txt";
    // The file really exists, so the row that climbs out has to be refused for its path (31) and
    // cannot pass as a missing file (32).
    root.add_file("PLC:..\\outside.txt");  // a file beside the drives, outside every drive
    // The link sits inside the drive and its target exists, so the 31 expected for it comes from
    // the link and not from a dangling path.
    ASSERT_EQ(::symlink(outside.c_str(), root.host_path("PLC:LINK.SYS").c_str()), 0);
    SimControl sim({"--access-code", kCode}, root.path());
    RawPc pc(sim.device());

    // The order of the rows is part of the test, since each runs on the state the earlier ones
    // left. CYCLE.SYS answers 36 while protected, is deleted once value 0 has lifted the
    // protection, and is then unknown (32). The log checks below also count on the login being row
    // 3 and the wrong code row 4.
    const Exchange exchanges[] = {
        {"delete without login", telegram("C_FD", {"PLC:SOFTKEYS.SYS"}), error_reply(23)},
        {"attribute without login", attribute(3, 0, "PLC:CYCLE.SYS", kCode), error_reply(23)},
        {"unknown login name", telegram("A_LG", {"NOBODY"}), error_reply(49)},
        {"login", telegram("A_LG", {"FILESYS"}), ok_reply()},
        {"wrong code", attribute(3, 0, "PLC:CYCLE.SYS", "11111"), error_reply(38)},
        {"code missing", telegram("C_FA", {"PLC:CYCLE.SYS"}, {3, 0}), error_reply(38)},
        {"unknown file", attribute(3, 0, "PLC:NONE.SYS", kCode), error_reply(32)},
        {"unknown drive", attribute(3, 0, "NC:CYCLE.SYS", kCode), error_reply(32)},
        {"climbs out", attribute(3, 0, "PLC:..\\OUTSIDE.TXT", kCode), error_reply(31)},
        {"host separator", attribute(3, 0, "PLC:SUB/LOWER.NC", kCode), error_reply(31)},
        {"no drive", attribute(3, 0, "CYCLE.SYS", kCode), error_reply(31)},
        {"symbolic link", attribute(3, 0, "PLC:LINK.SYS", kCode), error_reply(31)},
        {"delete protected", telegram("C_FD", {"PLC:CYCLE.SYS"}), error_reply(36)},
        {"other selector", attribute(4, 0, "PLC:CYCLE.SYS", kCode), error_reply(38)},
        {"lift protection", attribute(3, 0, "PLC:CYCLE.SYS", kCode), ok_reply()},
        {"lift, any case on disk", attribute(3, 0, "PLC:SUB\\LOWER.NC", kCode), ok_reply()},
        {"delete", telegram("C_FD", {"PLC:CYCLE.SYS"}), ok_reply()},
        {"delete again", telegram("C_FD", {"PLC:CYCLE.SYS"}), error_reply(32)},
        {"delete via link", telegram("C_FD", {"PLC:LINK.SYS"}), error_reply(31)},
        {"protect", attribute(3, 1, "PLC:SOFTKEYS.SYS", kCode), ok_reply()},
        // The name's zero byte lost on the line: the code becomes part of the name.
        {"code glued to the name", telegram("C_FA", {std::string("PLC:CYCLE.SYS") + kCode}, {3, 0}),
         error_reply(32)},
        {"code inside a name", telegram("C_FD", {std::string("PLC:A") + kCode + kCode + "B"}),
         error_reply(32)},
        {"not served", telegram("R_VR"), error_reply(23)},
        {"logout", telegram("A_LO"), ok_reply()},
        {"delete after logout", telegram("C_FD", {"PLC:SOFTKEYS.SYS"}), error_reply(23)},
    };
    for (const Exchange& e : exchanges) {
        EXPECT_EQ(pc.transact(e.request), e.reply) << e.what;
    }

    EXPECT_FALSE(root.exists("PLC:CYCLE.SYS"));
    // Lifted by a request that named the file in capitals.
    EXPECT_FALSE(root.write_protected("PLC:sub\\lower.nc"));
    // Protected by the row with value 1, and still there because the last delete came after the
    // logout.
    EXPECT_TRUE(root.write_protected("PLC:SOFTKEYS.SYS"));
    EXPECT_TRUE(root.exists("PLC:..\\outside.txt"));
    EXPECT_TRUE(root.exists("PLC:LINK.SYS"));

    // Every telegram in both directions, in order; the access code never shows.
    std::vector<std::string> lines = sim.telegram_lines();
    ASSERT_EQ(lines.size(), 2 * std::size(exchanges));
    EXPECT_EQ(lines[6], "PC>CTL A_LG " + hex(std::string("FILESYS") + '\0'));
    EXPECT_EQ(lines[7], "CTL>PC T_OK");
    // This row sent 11111, not the configured code, so a wrong code is masked as well.
    EXPECT_EQ(lines[8], "PC>CTL C_FA 0300" + hex(std::string("PLC:CYCLE.SYS") + '\0') +
                            hex(std::string("*****") + '\0'));
    // 38 is 0x26, after a leading byte of 1.
    EXPECT_EQ(lines[9], "CTL>PC T_ER 0126");
    // This covers the rows where the code stands inside a file name, even twice in a row, and not
    // just in its own field.
    for (const std::string& line : sim.log_lines()) {
        EXPECT_EQ(line.find(hex(kCode)), std::string::npos) << line;
        EXPECT_EQ(line.find(kCode), std::string::npos) << line;
    }
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.stderr_text().find(kCode), std::string::npos);
}

TEST(SimTelegrams, ProtectionChangeRefusedWithoutConfiguredCode) {
    SimRoot root;
    root.add_file("PLC:CYCLE.SYS", "", true);
    root.add_file("PLC:SOFTKEYS.SYS", "", false);
    SimControl sim({"--refuse-login", "FILESYS=30"}, root.path());
    RawPc pc(sim.device());

    EXPECT_EQ(pc.transact(telegram("A_LG", {"FILESYS"})), error_reply(30));
    // The refused login leaves the PC logged out, hence 23. The login as FILE that follows makes
    // sure the later 38s are about the code.
    EXPECT_EQ(pc.transact(telegram("C_FD", {"PLC:SOFTKEYS.SYS"})), error_reply(23));
    EXPECT_EQ(pc.transact(telegram("A_LG", {"FILE"})), ok_reply());
    // With no code configured, an empty one must not count as a match.
    EXPECT_EQ(pc.transact(attribute(3, 0, "PLC:CYCLE.SYS", "")), error_reply(38));
    EXPECT_EQ(pc.transact(attribute(3, 0, "PLC:CYCLE.SYS", kCode)), error_reply(38));
    EXPECT_EQ(pc.transact(attribute(3, 1, "PLC:SOFTKEYS.SYS", kCode)), error_reply(38));
    EXPECT_TRUE(root.write_protected("PLC:CYCLE.SYS"));
    EXPECT_FALSE(root.write_protected("PLC:SOFTKEYS.SYS"));
}

// --refuse and --reply answer in place of the handlers, whatever the state: a run of given
// telegrams answers the request and then each T_OK; another telegram ends the run.
TEST(SimTelegrams, GivenAnswersTakeThePlaceOfTheHandlers) {
    SimRoot root;
    root.add_file("PLC:A.NC");
    // A colon separates a mnemonic from its payload in hex, and commas separate the telegrams of a
    // run. 535f stands for the bare bytes 'S' and '_'.
    SimControl sim({"--refuse", "C_FD=36", "--reply", "R_DR=S_DR:0a,S_DR,T_FD", "--reply",
                    "R_ST=535f", "--reply", "A_LO=T_ER:0100"},
                   root.path());
    RawPc pc(sim.device());
    // There was no login, so the handler would have answered 23. The 36 shows that the given
    // answer comes first.
    EXPECT_EQ(pc.transact(telegram("C_FD", {"PLC:A.NC"})), error_reply(36));
    EXPECT_EQ(pc.transact(telegram("R_DR")), (Bytes{'S', '_', 'D', 'R', 0x0a}));
    EXPECT_EQ(pc.transact(ok_reply()), bytes_of("S_DR"));
    EXPECT_EQ(pc.transact(ok_reply()), bytes_of("T_FD"));
    // Nothing is sent before this read: the run must not push anything further unasked.
    EXPECT_TRUE(pc.read(1, 200).empty()) << "an answer after the last given telegram";
    EXPECT_EQ(pc.transact(telegram("R_ST")), bytes_of("S_"));  // shorter than a mnemonic
    // A new request ends a run that is not through; the handlers answer as before.
    EXPECT_EQ(pc.transact(telegram("R_DR")), (Bytes{'S', '_', 'D', 'R', 0x0a}));
    // The run still had S_DR and T_FD to give, yet the login gets the handler's own answer.
    EXPECT_EQ(pc.transact(telegram("A_LG", {"FILE"})), ok_reply());
    EXPECT_EQ(pc.transact(telegram("A_LO")), (Bytes{'T', '_', 'E', 'R', 1, 0}));
    EXPECT_TRUE(root.exists("PLC:A.NC"));
}

// With a current drive, names without one are on it, relative to its directory.
TEST(SimTelegrams, NamesWithoutDriveAreOnTheCurrentOne) {
    SimRoot root;
    root.add_file("PLC:SUB\\X.NC");
    root.add_file("PLC:Y.NC");
    SimControl sim({"--drive", "plc:\\sub"}, root.path());
    RawPc pc(sim.device());
    EXPECT_EQ(pc.transact(telegram("A_LG", {"FILE"})), ok_reply());
    EXPECT_EQ(pc.transact(telegram("C_FD", {"X.NC"})), ok_reply());
    // Looked up as SUB\Y.NC, which does not exist. The leading backslash in the next request
    // starts from the root of the drive instead.
    EXPECT_EQ(pc.transact(telegram("C_FD", {"Y.NC"})), error_reply(32));
    EXPECT_EQ(pc.transact(telegram("C_FD", {"\\Y.NC"})), ok_reply());
    EXPECT_FALSE(root.exists("PLC:SUB\\X.NC"));
    EXPECT_FALSE(root.exists("PLC:Y.NC"));
}

TEST(SimTelegrams, StartRefusedForAMissingDriveOrAFaultyScript) {
    SimRoot root;
    root.add_directory("PLC:");
    root.add_file("PLC:BAD.TXT", "send C_DD \"\\OLD\"\nexpect T_ER 55 56 57 x\n");
    EXPECT_THROW(SimControl({"--drive", "NC:"}, root.path()), std::runtime_error);
    // Caught by hand because the message is checked too, not just the type of the exception.
    try {
        SimControl sim({"--script", root.host_path("PLC:BAD.TXT")}, root.path());
        ADD_FAILURE() << "started with a faulty script";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("BAD.TXT line 2: "), std::string::npos) << e.what();
    }
}

TEST(SimTelegrams, AcknowledgementsOfThePcGetNoAnswer) {
    SimRoot root;
    SimControl sim({}, root.path());
    RawPc pc(sim.device());
    // Sent without transact, which would expect a reply.
    ASSERT_TRUE(pc.send(ok_reply()));
    EXPECT_TRUE(pc.read(1, 200).empty());
    // The control still serves requests after the acknowledgement it ignored.
    EXPECT_EQ(pc.transact(telegram("A_LG", {"DNC"})), ok_reply());
}

// A message is acknowledged later, never at once: one the control does not take gets its
// X_ER once the PC is idle.
TEST(SimTelegrams, UnservedMessageGetsItsRefusalLater) {
    SimRoot root;
    SimControl sim({}, root.path());
    RawPc pc(sim.device());
    ASSERT_TRUE(pc.send(telegram("X_PC", {"HELLO"}, {2})));
    // The same 1 and 23 that an unserved request gets, but under X_ER instead of T_ER.
    EXPECT_EQ(pc.receive(), (Bytes{'X', '_', 'E', 'R', 1, 23}));
}

}  // namespace
