// SPDX-License-Identifier: Apache-2.0
// The simulated control describing its file system (R_DI, R_DR, R_FI) in raw wire bytes, and
// the scenario steps for the control's requests to a PC that serves its disk.
#include <sys/stat.h>

#include <cstring>

#include "sim/registry.h"
#include "sim/script.h"
#include "tests/sim/raw_pc.h"
#include "tests/support/sim_fixture.h"

namespace {

// Puts the most significant byte first, whatever the host's own order: 1000000000 is 0x3B9ACA00
// and gives 3b 9a ca 00. Each cast keeps just the low eight bits of the shifted value.
Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Builds the whole telegram a listing or file query should answer with: the mnemonic, three 32-bit
// numbers in the order size, time, attributes, then the name and its zero. For "A.H" that is 4 +
// 12 + 3 + 1 = 20 bytes.
Bytes entry(const char* mnemonic, std::uint32_t size, std::uint32_t time, std::uint32_t attributes,
            const std::string& name) {
    Bytes t = bytes_of(mnemonic);
    for (std::uint32_t v : {size, time, attributes}) {
        Bytes b = be32(v);
        t.insert(t.end(), b.begin(), b.end());
    }
    t.insert(t.end(), name.begin(), name.end());
    t.push_back(0);
    return t;
}

// Takes `a` by value, so the caller's bytes stay as they were.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sets access and modification time alike. A failing ASSERT here returns from this helper alone;
// the calling test records the failure and runs on.
void set_mtime(const std::string& path, std::time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// --drive takes a drive alone, as its usage shows (DRIVE[:\DIR]), as well as with its colon.
TEST(SimListing, StartDriveGivenAloneOrWithItsColon) {
    SimRoot root;
    root.add_directory("PLC:");
    for (const char* drive : {"PLC", "PLC:", "plc"}) {
        SCOPED_TRACE(drive);
        SimControl sim({"--drive", drive}, root.path());
        RawPc pc(sim.device());
        ASSERT_EQ(pc.transact(telegram("A_LG", {"FILE"})), ok_reply());
        Bytes info = pc.transact(telegram("R_DI"));
        // The path starts at offset 168. "PLC:\" is five characters and a zero, so 174 bytes in
        // all, and "plc" must come back in capitals with the same length.
        ASSERT_EQ(info.size(), 168u + 6);
        EXPECT_EQ(std::string(info.begin() + 168, info.end()), std::string("PLC:\\") + '\0');
    }
}

TEST(SimListing, EntriesDriveAndFileAsStored) {
    SimRoot root;
    root.add_file("NC:SUB\\A.H", "0123456789");
    root.add_file("NC:SUB\\B.NC", "abc", true);
    root.add_directory("NC:SUB\\DIR");
    root.add_file("NC:SUB\\" + std::string(21, 'L'));  // too long for an entry: left out
    // The listing is compared to the second, so the times of creation have to be replaced, and
    // before the control starts. DIR gets its time after it was made and nothing is put into it
    // later, which would change the time again.
    set_mtime(root.host_path("NC:SUB\\A.H"), 1000000000);
    set_mtime(root.host_path("NC:SUB\\B.NC"), 1000000002);
    set_mtime(root.host_path("NC:SUB\\DIR"), 1000000004);
    SimControl sim({"--drive", "NC:\\SUB", "--free-bytes", "123456"}, root.path());
    RawPc pc(sim.device());

    // This has to come before A_LG, since the same request succeeds once the login is done.
    EXPECT_EQ(pc.transact(telegram("R_DR")), error_reply(23)) << "a login is needed";
    ASSERT_EQ(pc.transact(telegram("A_LG", {"FILE"})), ok_reply());

    Bytes info = pc.transact(telegram("R_DI"));
    // Here the path is "NC:\SUB", seven characters and a zero from offset 168 on: 176 bytes.
    ASSERT_EQ(info.size(), 169u + 7);
    // The free bytes follow the mnemonic directly: 123456 is 0x0001E240, so 00 01 e2 40.
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 8), concat(bytes_of("S_DI"), be32(123456)));
    EXPECT_EQ(std::string(info.begin() + 168, info.end()), std::string("NC:\\SUB") + '\0');

    // R_DR draws the first entry and each T_OK the next, until T_FD ends the series. The exchanges
    // depend on one another, so none can be dropped or moved. The 21-letter name never shows up.
    EXPECT_EQ(pc.transact(telegram("R_DR")), entry("S_DR", 10, 1000000000, 0, "A.H"));
    EXPECT_EQ(pc.transact(ok_reply()), entry("S_DR", 3, 1000000002, 0x01, "B.NC"));
    EXPECT_EQ(pc.transact(ok_reply()), entry("S_DR", 0, 1000000004, 0x10, "DIR"));
    EXPECT_EQ(pc.transact(ok_reply()), bytes_of("T_FD"));

    // A name without a backslash is looked up in the current directory \SUB, one that starts with
    // a backslash from the root of the drive. Case does not matter in the request; the answer
    // carries the stored spelling.
    EXPECT_EQ(pc.transact(telegram("R_FI", {"b.nc"})), entry("S_FI", 3, 1000000002, 0x01, "B.NC"));
    EXPECT_EQ(pc.transact(telegram("R_FI", {"\\SUB\\DIR"})),
              entry("S_FI", 0, 1000000004, 0x10, "DIR"));
    EXPECT_EQ(pc.transact(telegram("R_FI", {"NONE.H"})), error_reply(32));
    // The bytes are put together by hand here so that the telegram ends right after the name.
    EXPECT_EQ(pc.transact(bytes_of("R_FIA.H")), error_reply(31)) << "a name without its zero";

    // An empty directory is T_FD at once.
    ASSERT_EQ(pc.transact(telegram("C_DC", {"DIR"})), ok_reply());
    EXPECT_EQ(pc.transact(telegram("R_DR")), bytes_of("T_FD"));
}

// Started without --drive, the control has no directory to list and refuses R_DR with 31, yet
// still answers R_DI. Its path is then empty: 168 bytes and a lone zero make 169.
TEST(SimListing, WithoutACurrentDriveNoDirectoryIsListed) {
    SimRoot root;
    root.add_file("NC:A.H");
    SimControl sim({"--free-bytes", "7"}, root.path());
    RawPc pc(sim.device());
    ASSERT_EQ(pc.transact(telegram("A_LG", {"FILE"})), ok_reply());
    EXPECT_EQ(pc.transact(telegram("R_DR")), error_reply(31));
    Bytes info = pc.transact(telegram("R_DI"));
    ASSERT_EQ(info.size(), 169u);
    EXPECT_EQ(info.back(), 0);
}

struct StepCase {
    const char* line;
    const char* sent;  // mnemonic
    // What follows the mnemonic in the telegram the control sends; the mnemonic itself is not part
    // of it.
    Bytes payload;
    Bytes answer;  // the expected answer's payload (mnemonic in `answer_mnemonic`)
    const char* answer_mnemonic;
};

TEST(SimListing, StepsForTheControlsRequestsToThePc) {
    // A trailing number is the error code the PC is expected to give, so 55 turns the expected
    // T_OK into T_ER with payload {1, 55}. The strings with two names are built with a length of
    // 8, as the constructor would otherwise stop at the first zero.
    const StepCase cases[] = {
        {"remove-dir \"\\OLD\"", "C_DD", bytes_of(std::string("\\OLD") + '\0'), {}, "T_OK"},
        {"remove-dir \"\\OLD\" 55", "C_DD", bytes_of(std::string("\\OLD") + '\0'), {1, 55}, "T_ER"},
        {"make-dir NEW", "C_DM", bytes_of(std::string("NEW") + '\0'), {}, "T_OK"},
        {"delete-file \"A.H\" 36", "C_FD", bytes_of(std::string("A.H") + '\0'), {1, 36}, "T_ER"},
        {"rename-file A.H B.H 48", "C_FR", bytes_of(std::string("A.H\0B.H\0", 8)), {1, 48}, "T_ER"},
        {"copy-file A.H B.H", "C_FC", bytes_of(std::string("A.H\0B.H\0", 8)), {}, "T_OK"},
        {"change-dir \"D:\\DATA\"", "C_DC", bytes_of(std::string("D:\\DATA") + '\0'), {}, "T_OK"},
        {"protect-file A.H 1", "C_FA", Bytes{3, 1, 'A', '.', 'H', 0, 0}, {}, "T_OK"},
        {"protect-file A.H 0 32", "C_FA", Bytes{3, 0, 'A', '.', 'H', 0, 0}, {1, 32}, "T_ER"},
        {"file-info A.H", "R_FI", bytes_of(std::string("A.H") + '\0'), {}, "S_FI"},
        {"drive-info", "R_DI", {}, {}, "S_DI"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.line);
        SimScript script;
        std::string error;
        ASSERT_TRUE(sim_parse_script(c.line, "/base", sim_registry(), script, error)) << error;
        // Each of these keywords expands into exactly one send and one expect.
        ASSERT_EQ(script.steps.size(), 2u);
        EXPECT_EQ(script.steps[0].kind, ScriptStep::Kind::kSend);
        EXPECT_EQ(script.steps[0].mnemonic, c.sent);
        EXPECT_EQ(script.steps[0].payload, c.payload);
        EXPECT_EQ(script.steps[1].kind, ScriptStep::Kind::kExpect);
        EXPECT_EQ(script.steps[1].mnemonic, c.answer_mnemonic);
        EXPECT_EQ(script.steps[1].payload, c.answer);
    }

    // Listing a directory expects a series instead of one answer, and the file it is stored in is
    // taken relative to the base directory.
    SimScript script;
    std::string error;
    ASSERT_TRUE(sim_parse_script("list-dir out.bin", "/base", sim_registry(), script, error));
    ASSERT_EQ(script.steps.size(), 2u);
    EXPECT_EQ(script.steps[0].mnemonic, "R_DR");
    EXPECT_EQ(script.steps[1].kind, ScriptStep::Kind::kExpectSeries);
    EXPECT_EQ(script.steps[1].file, "/base/out.bin");

    // In order: the second name is missing, the code does not fit a byte, a word too many, the
    // protect flag is missing, a word too many.
    for (const char* wrong : {"rename-file A.H", "remove-dir X 256", "drive-info x",
                              "protect-file A.H", "list-dir a b"}) {
        EXPECT_FALSE(sim_parse_script(wrong, "/base", sim_registry(), script, error)) << wrong;
    }
}

}  // namespace
