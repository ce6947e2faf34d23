// SPDX-License-Identifier: Apache-2.0
// Requests of the control handed over whole: each name is taken within the telegram, and the
// requests this does not serve are left to the caller.
#include <cstring>

#include "link/errors.h"
#include "remote/serve_dirs.h"
#include "remote/serve_request.h"
#include "tests/remote/served_fixture.h"

namespace {

// Hands raw request bytes straight to cmd_serve_request, so only the answer crosses the line. The
// tests compare the returned code with the telegram the control received, and then look at the
// served tree for what was really done. Rows of a table build on the files and directories left by
// earlier rows, so their order matters.
class ServedRequests : public ServedOnTheLine {
   protected:
    // The length is passed separately, so zero bytes inside a request survive. The terminator that
    // std::string keeps after its data is not counted: "C_DDA" goes in as 5 bytes, and its name
    // has no end within them although a zero follows in memory.
    std::uint16_t serve(const std::string& telegram) {
        control.received.clear();
        return cmd_serve_request(reinterpret_cast<const std::uint8_t*>(telegram.data()),
                                 static_cast<std::uint16_t>(telegram.size()));
    }
};

TEST_F(ServedRequests, NamesMustEndWithinTheTelegram) {
    write("served/A.H", "a");
    const std::string name80(80, 'N');
    // The last two requests do end their names with a zero, but a name of 80 characters is refused
    // all the same. In the C_FR and C_FC pairs it is the second name that lacks its zero. The C_FA
    // literal is split because the hex escape would otherwise take in the A of "A.H".
    for (const std::string& request :
         {std::string("C_DDA"), std::string("C_DMA"), std::string("C_FDA.H"), std::string("C_DCA"),
          std::string("R_FIA.H"), std::string("C_FRA.H\0B.H", 11), std::string("C_FCA.H\0B.H", 11),
          std::string("C_FR"), std::string("C_FA\x03\x01", 6),
          std::string("C_FA\x03\x01"
                      "A.H",
                      9),
          "C_FD" + name80 + '\0', std::string("C_FR", 4) + name80 + '\0' + "B.H" + '\0'}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(serve(request), kCtlBadFileName);
        EXPECT_EQ(control.received, (std::vector<Bytes>{t_er(31)}));
    }
    // The unterminated delete, rename and copy requests all named this file, so its content shows
    // that none of them was carried out.
    EXPECT_EQ(read("served/A.H"), "a");
}

TEST_F(ServedRequests, AnswersAndTheirResults) {
    write("served/A.H", "a");
    // The rows form one story. NEW is made, refused as a duplicate, removed, and refused again as
    // missing. A.H becomes B.H and is copied to C.H; a second copy finds C.H there and gets 34.
    // After C_FA with 0x03 0x01, deleting C.H gives 36; after 0x03 0x00 the delete succeeds, and
    // the last request finds no C.H and gets 32.
    struct Case {
        std::string request;
        Bytes answer;
        std::uint16_t result;
    } cases[] = {
        {std::string("C_DMNEW\0", 8), kTok, 0},
        {std::string("C_DMNEW\0", 8), t_er(36), 36},  // the code sent is the code returned
        {std::string("C_DDNEW\0", 8), kTok, 0},
        {std::string("C_DDNEW\0", 8), t_er(55), 55},
        {std::string("C_FRA.H\0B.H\0", 12), kTok, 0},
        {std::string("C_FCB.H\0C.H\0", 12), kTok, 0},
        {std::string("C_FCB.H\0C.H\0", 12), t_er(34), 34},
        {std::string("C_FCX.H\0D.H\0", 12), t_er(33), 33},
        {std::string("C_FA\x03\x01"
                     "C.H\0",
                     10),
         kTok, 0},
        {std::string("C_FDC.H\0", 8), t_er(36), 36},
        {std::string("C_FA\x03\x00"
                     "C.H\0"
                     "1234\0",
                     15),
         kTok, 0},
        {std::string("C_FDC.H\0", 8), kTok, 0},
        {std::string("C_FA\x03\x01"
                     "C.H\0",
                     10),
         t_er(32), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(serve(c.request), c.result);
        EXPECT_EQ(control.received, (std::vector<Bytes>{c.answer}));
    }
    // B.H still holding "a" shows that the rename kept the content and that the copy left its
    // source alone.
    EXPECT_EQ(read("served/B.H"), "a");
    EXPECT_FALSE(exists("served/C.H"));
}

// As on a DOS PC, the control's current directory, and every directory above it, can be neither
// removed nor renamed: the control would be left in a directory that no longer exists. Its
// neighbours can.
TEST_F(ServedRequests, CurrentDirectoryAndThoseAboveItStayWhereTheyAre) {
    std::filesystem::create_directories(path("served/OUTER/INNER"));
    std::filesystem::create_directories(path("served/OUTER/SIB"));
    char change[kCmdServePathSize] = "\\OUTER\\INNER";
    ASSERT_EQ(cmd_answer_change_directory(change), kLinkOk);
    // With INNER current, "." and ".." stand for INNER and OUTER, so the refusal must go by the
    // directory reached, not by its spelling. Removing gives 54, renaming 48. "..\SIB" is
    // OUTER\SIB, which is renamed to SIB2 and then removed.
    struct Case {
        std::string request;
        Bytes answer;
        std::uint16_t result;
    } cases[] = {
        {std::string("C_DD\\OUTER\\INNER\0", 17), t_er(54), 54},
        {std::string("C_DD.\0", 6), t_er(54), 54},
        {std::string("C_DD..\0", 7), t_er(54), 54},
        {std::string("C_FR\\OUTER\0\\OTHER\0", 18), t_er(48), 48},
        {std::string("C_FR\\OUTER\\INNER\0\\OUTER\\X\0", 26), t_er(48), 48},
        {std::string("C_FR..\\SIB\0..\\SIB2\0", 19), kTok, 0},
        {std::string("C_DD..\\SIB2\0", 12), kTok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(serve(c.request), c.result);
        EXPECT_EQ(control.received, (std::vector<Bytes>{c.answer}));
    }
    EXPECT_TRUE(exists("served/OUTER/INNER"));
    EXPECT_FALSE(exists("served/OUTER/SIB"));
    EXPECT_FALSE(exists("served/OUTER/SIB2"));
    char current[kCmdServePathSize];
    ASSERT_EQ(loc_root_current_dir(root, current, sizeof current), LocError::Ok);
    // The refused requests must not have moved the control either.
    EXPECT_STREQ(current, "C:\\OUTER\\INNER");

    // Once the control has left it, the directory goes.
    char up[kCmdServePathSize] = "\\";
    ASSERT_EQ(cmd_answer_change_directory(up), kLinkOk);
    EXPECT_EQ(serve(std::string("C_DD\\OUTER\\INNER\0", 17)), kLinkOk);
    EXPECT_FALSE(exists("served/OUTER/INNER"));
}

TEST_F(ServedRequests, OtherRequestsAreLeftToTheCaller) {
    // The R_FL request is complete and properly terminated, yet still not served here; "C_" and
    // the empty string are shorter than a mnemonic.
    for (const std::string& request :
         {std::string("R_FL\\A.H\0", 9), std::string("T_OK"), std::string("C_"), std::string()}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(serve(request), kLinkUnknownTelegram);
        // Checks the raw bytes, since even a lone ENQ would mean an answer had been started.
        // Nothing clears them between requests, so a byte sent for an earlier one would show here
        // too.
        EXPECT_TRUE(device.sent.empty());
    }
}

}  // namespace
