// SPDX-License-Identifier: Apache-2.0
// The PC managing the simulated control's files: each request changes the control's file
// system as asked, and each refusal comes back as the control's code.
#include <string>

#include "link/errors.h"
#include "remote/access.h"
#include "remote/file_manage.h"
#include "remote/request.h"
#include "tests/e2e/sim_link.h"

namespace {

// Sends the PC's directory, rename and copy requests to a simulated control and checks the
// returned codes against what is left in the control's files or what crossed the line. The first
// test runs one logged-in session whose requests build on each other, then inspects the
// simulator's root. The second never logs in and compares the telegram log, which shows which
// requests were sent and which ended on the PC. Both prepare the root, start the simulator on it
// and open the link before the first request.
class ControlFileManagement : public SimLinkTest {};

TEST_F(ControlFileManagement, RequestsChangeTheControlsFiles) {
    SimRoot root;
    root.add_file("NC:A.H", "alpha");
    // The third argument makes the file protected, which the rename refused with 48 below relies
    // on.
    root.add_file("NC:LOCKED.H", "locked", true);
    root.add_file("NC:FULL\\X.H", "x");
    root.add_directory("NC:SUB");
    SimControl sim({"--drive", "NC:"}, root.path());
    open_link(sim);
    // Nothing may be created here: the table's first row makes the same directory and expects 0,
    // where an existing one gives 34.
    EXPECT_EQ(cmd_make_directory("NC:NEW"), 23) << "a login is needed";
    ASSERT_EQ(cmd_login("FILE"), 0);

    // The rows run in order and lean on what earlier ones left: a.h becomes B.H, so the next row
    // finds A.H gone (32), and C.H is found without a path because SUB was made current just
    // before.
    struct Step {
        const char* what;
        std::uint16_t (*request)();
        std::uint16_t result;
    } steps[] = {
        {"make", [] { return cmd_make_directory("new"); }, 0},
        {"make again", [] { return cmd_make_directory("NEW"); }, 34},
        {"make below nothing", [] { return cmd_make_directory("NOPE\\X"); }, 32},
        {"remove", [] { return cmd_delete_directory("NEW"); }, 0},
        {"remove again", [] { return cmd_delete_directory("NEW"); }, 55},
        {"remove a full one", [] { return cmd_delete_directory("FULL"); }, 54},
        {"rename", [] { return cmd_rename_file("a.h", "B.H"); }, 0},
        {"rename what is gone", [] { return cmd_rename_file("A.H", "C.H"); }, 32},
        {"rename onto a file", [] { return cmd_rename_file("B.H", "LOCKED.H"); }, 34},
        {"rename a protected file", [] { return cmd_rename_file("LOCKED.H", "L.H"); }, 48},
        {"copy", [] { return cmd_copy_file("B.H", "SUB\\C.H"); }, 0},
        {"copy onto a file", [] { return cmd_copy_file("B.H", "SUB\\C.H"); }, 34},
        {"copy what is not there", [] { return cmd_copy_file("NONE.H", "D.H"); }, 32},
        {"change directory", [] { return cmd_change_directory("SUB"); }, 0},
        {"relative to it", [] { return cmd_rename_file("C.H", "D.H"); }, 0},
        {"remove the current one", [] { return cmd_delete_directory("\\SUB"); }, 54},
        {"change to nothing", [] { return cmd_change_directory("NC:\\NOPE"); }, 47},
        {"change to another drive", [] { return cmd_change_directory("PLC:\\"); }, 47},
        {"a name that climbs out", [] { return cmd_make_directory("..\\X"); }, 31},
    };
    for (const Step& s : steps) EXPECT_EQ(s.request(), s.result) << s.what;

    EXPECT_FALSE(root.exists("NC:NEW"));
    EXPECT_FALSE(root.exists("NC:A.H"));
    EXPECT_EQ(root.content("NC:B.H"), "alpha");
    // The text of A.H arrives here by way of B.H, SUB\C.H and the rename inside SUB.
    EXPECT_EQ(root.content("NC:SUB\\D.H"), "alpha");
    EXPECT_FALSE(root.exists("NC:SUB\\C.H"));
    EXPECT_EQ(root.content("NC:LOCKED.H"), "locked");
    EXPECT_TRUE(root.exists("NC:FULL\\X.H"));
    // The names went out in capitals.
    EXPECT_TRUE(sim.wait_for_line("PC>CTL C_DM " + hex_of(std::string("NEW") + '\0'), 1000));
}

TEST_F(ControlFileManagement, RequestsOnTheWire) {
    SimRoot root;
    SimControl sim({"--refuse", "C_FR=48"}, root.path());
    open_link(sim);
    const std::string long_name(100, 'L');
    // The code is one of the control's, but the PC gives it itself: the log below holds no
    // telegram for either long name.
    EXPECT_EQ(cmd_delete_directory(long_name.c_str()), kCtlBadFileName);
    EXPECT_EQ(cmd_rename_file("A.H", long_name.c_str()), kCtlBadFileName);
    EXPECT_EQ(cmd_rename_file("A.H", "b.h"), 48);
    // Without this option names go out in capitals, as b.h does in the rename above; it stays set
    // until put back to 0.
    cmd_options = kCmdKeepCase;
    EXPECT_EQ(cmd_copy_file("a.h", "b.h"), 23);
    cmd_options = 0;
    ASSERT_TRUE(sim.wait_for_telegrams(4, 2000));
    // The refusals carry the code in hex: 48 ends in 30, and 23, for the missing login, in 17.
    EXPECT_EQ(sim.telegram_lines(),
              (std::vector<std::string>{
                  "PC>CTL C_FR " + hex_of(std::string("A.H\0B.H\0", 8)), "CTL>PC T_ER 0130",
                  "PC>CTL C_FC " + hex_of(std::string("a.h\0b.h\0", 8)), "CTL>PC T_ER 0117"}))
        << "nothing sent for the names that do not fit";
}

}  // namespace
