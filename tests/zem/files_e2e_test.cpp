// SPDX-License-Identifier: Apache-2.0
// File management with zem against the simulated control: what the commands change on the
// control, what they send, and how a refusal of the control reaches the user.
#include "tests/support/pty_pair.h"
#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

TEST_F(ZemTool, RmDeletesWhatIsThereAndNamesWhatTheControlRefuses) {
    root_.add_file("PLC:A.SYS");
    root_.add_file("PLC:LOCKED.SYS", "x", true);
    root_.add_file("PLC:C.SYS");
    start_sim();
    ZemResult r = zem({"rm", "PLC:A.SYS", "PLC:NONE.SYS", "PLC:LOCKED.SYS", "plc:c.sys"});
    EXPECT_EQ(r.code, 5);  // partly done
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zem: rm: PLC:NONE.SYS: File does not exist\n"
              "zem: rm: PLC:LOCKED.SYS: File cannot be deleted\n");
    EXPECT_FALSE(root_.exists("PLC:A.SYS"));
    EXPECT_TRUE(root_.exists("PLC:LOCKED.SYS"));
    EXPECT_FALSE(root_.exists("PLC:C.SYS"));
    // One login to the file system, a deletion for each name (in capitals), one logout.
    std::vector<std::string> sent = pc_telegrams();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0], "A_LG " + text_hex("FILESYS"));
    EXPECT_EQ(sent[4], "C_FD " + text_hex("PLC:C.SYS"));
    EXPECT_EQ(sent[5], "A_LO");

    ZemResult all_there = zem({"rm", "PLC:LOCKED.SYS", "--help"});
    EXPECT_EQ(all_there.code, 0);  // help only: nothing deleted
    EXPECT_TRUE(root_.exists("PLC:LOCKED.SYS"));
}

TEST_F(ZemTool, KeepCaseSendsTheNamesAsTyped) {
    root_.add_file("PLC:Mixed.nc");
    start_sim();
    EXPECT_EQ(zem({"--keep-case", "rm", "PLC:Mixed.nc"}).code, 0);
    EXPECT_EQ(pc_telegrams()[1], "C_FD " + text_hex("PLC:Mixed.nc"));
    EXPECT_FALSE(root_.exists("PLC:Mixed.nc"));
}

TEST_F(ZemTool, ProtectAndUnprotectWithTheAccessCode) {
    root_.add_file("PLC:A.SYS");
    start_sim();
    const std::map<std::string, std::string> code = {{"ZEM_ACCESS_CODE", kCode}};
    ZemResult on = zem({"protect", "PLC:A.SYS"}, code);
    EXPECT_EQ(on.code, 0) << on.err;
    EXPECT_TRUE(root_.write_protected("PLC:A.SYS"));
    EXPECT_EQ(zem({"rm", "PLC:A.SYS"}).code, 1);
    EXPECT_TRUE(root_.exists("PLC:A.SYS"));

    ZemResult wrong = zem({"unprotect", "PLC:A.SYS"}, {{"ZEM_ACCESS_CODE", "11111"}});
    EXPECT_EQ(wrong.code, 1);
    EXPECT_EQ(wrong.err, "zem: unprotect: PLC:A.SYS: Changing this attribute not allowed\n");
    EXPECT_TRUE(root_.write_protected("PLC:A.SYS"));

    ZemResult off = zem({"unprotect", "PLC:A.SYS"}, code);
    EXPECT_EQ(off.code, 0) << off.err;
    EXPECT_FALSE(root_.write_protected("PLC:A.SYS"));
    for (const ZemResult* r : {&on, &wrong, &off}) {
        EXPECT_EQ(r->out.find(kCode), std::string::npos);
        EXPECT_EQ(r->err.find(kCode), std::string::npos);
    }
}

TEST_F(ZemTool, ControlsRefusalShowsItsTextOrItsNumber) {
    root_.add_file("PLC:A.SYS");
    struct Case {
        std::vector<std::string> sim_args;
        std::string said;
    };
    const Case cases[] = {
        // The control's own text (class 2).
        {{"--reply", "C_FD=T_ER:02" + text_hex("Datei ist gesperrt")},
         "zem: rm: PLC:A.SYS: Datei ist gesperrt\n"},
        // A number the message table has no text for.
        {{"--refuse", "C_FD=200"}, "zem: rm: PLC:A.SYS: Error No: 200\n"},
    };
    for (const Case& c : cases) {
        start_sim(c.sim_args);
        ZemResult r = zem({"rm", "PLC:A.SYS"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.said);
        EXPECT_EQ(pc_mnemonics().back(), "A_LO");  // a refusal still logs out
        EXPECT_TRUE(root_.exists("PLC:A.SYS"));
    }
}

TEST_F(ZemTool, NoControlOnTheLineIsNoResponse) {
    PtyPair silent;  // a line with nobody at the other end
    ZemResult r = zem({"rm", "PLC:A.SYS"}, {{"ZEM_COM1", silent.slave_path()}});
    EXPECT_EQ(r.code, 3);  // the line failed: worth trying again later
    EXPECT_EQ(r.err, "zem: rm: No response from ZEM\n");
}

}  // namespace
}  // namespace zem_test
