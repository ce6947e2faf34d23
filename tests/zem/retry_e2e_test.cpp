// SPDX-License-Identifier: Apache-2.0
// The size check and the retries of get and put against the simulated control: a fetch whose
// bytes do not match the listing's size is never put in place and is tried again from its
// start on a new connection, each retry named; a send whose size the listing does not confirm
// is a failure too; --retries bounds the attempts; a refusal is never tried again.
#include <algorithm>

#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The control sends four bytes for every file, whatever the listing says: damage the block
// check cannot see.
TEST_F(ZemTool, AFetchShorterThanTheListingIsRetriedAndNeverPutInPlace) {
    root_.add_file("NC:A.BIN", "0123456789");
    start_sim({"--reply", "R_FL=S_FL:41424344,T_FD"});
    struct Case {
        std::string retries;
        long attempts;
    };
    const Case cases[] = {{"3", 4}, {"0", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retries);
        std::size_t before = pc_mnemonics().size();
        ZemResult r = zem({"get", "--retries", c.retries, "NC:/A.BIN", "a.bin"});
        EXPECT_EQ(r.code, 3) << r.err;
        std::string expected;
        for (long i = 1; i < c.attempts; ++i) {
            expected +=
                "zem: get: NC:\\A.BIN: the size differs from the control's listing; "
                "trying again (" +
                std::to_string(i) + " of " + c.retries + ")\n";
        }
        expected += "zem: get: NC:\\A.BIN: the size differs from the control's listing\n";
        EXPECT_EQ(r.err, expected);
        std::vector<std::string> seen = pc_mnemonics();
        seen.erase(seen.begin(), seen.begin() + static_cast<long>(before));
        EXPECT_EQ(count_of(seen, "R_FL"), c.attempts);
        EXPECT_EQ(count_of(seen, "A_LG"), c.attempts);  // a new login before each retry
        EXPECT_EQ(names_in(work_), std::vector<std::string>{});
    }
}

// A drive information damaged on the line in a way the block check cannot see (a lost 0x00
// shifts its directory field by one: "C:\\" for "NC:\\") makes the way back after the
// listing a refused one; the listing still gives the size, so a short file is caught.
TEST_F(ZemTool, ARefusedWayBackAfterTheListingStillChecksTheSize) {
    root_.add_file("NC:A.BIN", "0123456789");
    start_sim(
        {"--drive", "NC:", "--reply",
         "R_DI=S_DI:"
         "ffffffff520000000000000000000000000000004400000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000100"
         "20c0050000000000000000000000000000000000000000000000000000000433a5c0000",
         "--reply", "R_FL=S_FL:41424344,T_FD"});
    ZemResult r = zem({"get", "--retries", "1", "NC:A.BIN", "a.bin"});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("the size differs from the control's listing"), std::string::npos)
        << r.err;
    EXPECT_EQ(names_in(work_), std::vector<std::string>{});
}

// Bytes that went to standard output cannot be taken back: no retry writes them twice.
TEST_F(ZemTool, AFetchThroughAStreamIsMadeOnce) {
    root_.add_file("NC:A.BIN", "0123456789");
    start_sim({"--reply", "R_FL=S_FL:41424344,T_FD"});
    ZemResult r = zem({"get", "NC:/A.BIN", "-"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "ABCD");
    EXPECT_EQ(r.err, "zem: get: NC:\\A.BIN: the size differs from the control's listing\n");
    EXPECT_EQ(count_of(pc_mnemonics(), "R_FL"), 1);
}

TEST_F(ZemTool, ATextFetchIsCheckedAgainstWhatTheControlsLineEndsAllow) {
    // On the control: two lines with CR LF and one without a line end.
    root_.add_file("NC:P.H", "G01\r\nG02\r\nM30");
    start_sim();
    ZemResult r = zem({"get", "-t", "NC:\\P.H", "p.h"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(work_ / "p.h"), "G01\nG02\nM30");
}

// Two equal bytes lost from a piece of a file of equal bytes pass the block check. A fetch
// that knows the size from the listing refuses a piece that came short and does not end the
// file, and the control repeats it: with this seed several pieces lose bytes so, and the file
// still comes whole on its first try.
TEST_F(ZemTool, APieceThatCameShortIsRefusedAndComesAgain) {
    const std::string zeros(2000, '0');
    root_.add_file("NC:ZERO.BIN", zeros);
    start_sim({"--drive", "NC:", "--fault", "lose-twin-ctl=0.003", "--seed", "3"});
    ZemResult r = zem({"get", "--retries", "0", "NC:ZERO.BIN", "zero.bin"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(work_ / "zero.bin"), zeros);
    EXPECT_EQ(count_of(pc_mnemonics(), "R_FL"), 1);
    int losses = 0;
    for (const std::string& line : sim().log_lines()) {
        losses += line.rfind("FAULT lose-twin CTL>PC 30", 0) == 0;
    }
    EXPECT_GE(losses, 2);
}

// A get of one file reads the listing once when that reading shows the file; when a lost zero
// byte shifted its name in that reading, the listing is read until two readings agree, and
// the file still comes on the first try with its size checked.
TEST_F(ZemTool, AGetReadsTheListingAgainOnlyWhenItDoesNotShowTheFile) {
    root_.add_file("NC:ONE.BIN", "abc");
    // The first zero byte of the control's data is in the drive information, read twice; the
    // zero bytes before the listing's entry are counted from a clean run below.
    start_sim({"--drive", "NC:"});
    ASSERT_EQ(zem({"get", "NC:ONE.BIN", "one.bin"}).code, 0);
    EXPECT_EQ(count_of(pc_mnemonics(), "R_DR"), 1);
    int zeros = 0;
    for (const std::string& line : sim().telegram_lines()) {
        if (line.rfind("PC>CTL R_DR", 0) == 0) break;
        if (line.rfind("CTL>PC ", 0) != 0 || line.size() <= 12) continue;
        for (std::size_t i = 12; i + 1 < line.size(); i += 2)
            zeros += line.compare(i, 2, "00") == 0;
    }
    // The entry's size of 3 bytes begins with a zero byte: its loss shifts the name.
    start_sim({"--drive", "NC:", "--fault", "lose-nul-ctl-at=" + std::to_string(zeros + 1)});
    ZemResult r = zem({"get", "--retries", "0", "-f", "NC:ONE.BIN", "one.bin"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(work_ / "one.bin"), "abc");
    EXPECT_EQ(count_of(pc_mnemonics(), "R_DR"), 3);
    EXPECT_EQ(count_of(pc_mnemonics(), "R_FL"), 1);
    const std::vector<std::string> log = sim().log_lines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "FAULT lose-nul CTL>PC 00"), 1);
}

// A control's listing of one file `name` of `size` bytes, as zemsim's --reply gives it.
std::string listing_reply(std::uint32_t size, const std::string& name) {
    char size_hex[9];
    std::snprintf(size_hex, sizeof size_hex, "%08x", size);
    return "R_DR=S_DR:" + std::string(size_hex) + "0000000000000000" + hex(name) + "00,T_FD";
}

// A send the control's listing does not confirm (another size, or no such file in it) is tried
// again, and fails on the line when no retry mends it.
TEST_F(ZemTool, ASendTheListingDoesNotConfirmIsTriedAgain) {
    write_local("a.bin", "0123456789");
    struct Case {
        std::string reply;
        const char* why;
    };
    const Case cases[] = {
        {listing_reply(4, "A.BIN"), "the size differs from the control's listing"},
        {listing_reply(10, "B.BIN"), "the control's listing does not show the file sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        root_.add_directory("NC:");
        start_sim({"--drive", "NC:", "--reply", c.reply});
        ZemResult r = zem({"put", "--retries", "1", "a.bin", "NC:\\A.BIN"});
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_EQ(r.err, "zem: put: NC:\\A.BIN: " + std::string(c.why) +
                             "; trying again (1 of 1)\nzem: put: NC:\\A.BIN: " + c.why + "\n");
        EXPECT_EQ(count_of(pc_mnemonics(), "C_FL"), 2);
    }
}

// A send tried again goes in pieces of 63 bytes, which a noisy line damages less often; the
// first try keeps the pieces of 252.
TEST_F(ZemTool, ASendTriedAgainGoesInSmallerPieces) {
    root_.add_directory("NC:");
    write_local("a.bin", std::string(300, 'x'));
    start_sim({"--drive", "NC:", "--reply", listing_reply(4, "A.BIN")});
    ZemResult r = zem({"put", "--retries", "1", "a.bin", "NC:\\A.BIN"});
    EXPECT_EQ(r.code, 3) << r.err;
    std::vector<std::string> pieces;
    for (const std::string& t : pc_telegrams()) {
        if (t.rfind("S_FL", 0) == 0) pieces.push_back(t.substr(5));
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"252 bytes", "48 bytes", "63 bytes", "63 bytes",
                                                "63 bytes", "63 bytes", "48 bytes"}));
}

// A listing the control refuses leaves the send unconfirmed: a failure, not tried again (the
// file it took stays).
TEST_F(ZemTool, ASendTheControlWillNotListIsNotDone) {
    root_.add_directory("NC:");
    write_local("a.bin", "0123456789");
    start_sim({"--drive", "NC:", "--refuse", "R_DR=23"});
    ZemResult r = zem({"put", "a.bin", "NC:\\A.BIN"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err,
              "zem: put: NC:\\A.BIN: sent, but its size cannot be checked: the control's "
              "listing: No privilege (log in) for this telegram\n");
    EXPECT_EQ(root_.content("NC:A.BIN"), "0123456789");
    EXPECT_EQ(count_of(pc_mnemonics(), "C_FL"), 1);
}

TEST_F(ZemTool, ARefusalIsNeverTriedAgain) {
    root_.add_directory("NC:");
    start_sim();
    ZemResult r = zem({"get", "NC:\\NONE.BIN", "x.bin"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zem: get: NC:\\NONE.BIN: File does not exist\n");
    EXPECT_EQ(count_of(pc_mnemonics(), "R_FL"), 1);
}

}  // namespace
}  // namespace zem_test
