// SPDX-License-Identifier: Apache-2.0
// The PC reading the control's drive information and directory from the simulated control,
// with the control's own answers and with hostile ones (--reply): whatever comes, nothing is
// read past a telegram and the outputs are written only on success.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "link/errors.h"
#include "local/dir_list.h"
#include "platform/dos_time.h"
#include "remote/access.h"
#include "remote/directory.h"
#include "remote/drive_info.h"
#include "remote/file_manage.h"
#include "tests/e2e/sim_link.h"

namespace {

// Set into the outputs before a call, so that an output the call leaves alone can be told from one
// set to 0 or to a real result.
constexpr std::uint16_t kUntouchedCount = 0xBEEF;
constexpr std::uint32_t kUntouchedTotal = 0xDEADBEEF;

// High byte first, the order the telegrams carry: 10 becomes the bytes 00 00 00 0A. The cast keeps
// the low eight bits of each shifted value.
std::string be32_hex(std::uint32_t v) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(v >> shift);
    return hex_of(bytes);
}

// An S_DR telegram for --reply: size, time, attributes, the name and (unless left out) its
// zero byte.
std::string entry(const std::string& name, std::uint32_t size, bool with_zero = true) {
    // Three numbers of 4 bytes put the name at byte 12, so entry("A.H", 10) makes 12 + 3 + 1 = 16
    // bytes. Without the zero byte the telegram ends on the name's last character, and a reader
    // that looks for the end of the text has to stop at the telegram's length.
    return "S_DR:" + be32_hex(size) + be32_hex(0) + be32_hex(0) + hex_of(name) +
           (with_zero ? "00" : "");
}

// Holds a copy of the name, so a result stays usable after loc_dir_free has released the list it
// was read from.
struct Listed {
    std::string name;
    std::uint32_t size;
};

// Follows the next pointers from the first entry, so comparing the result checks the order of the
// entries as well as their contents.
std::vector<Listed> remote_list() {
    std::vector<Listed> out;
    for (const DirEntry* e = loc_dir_first(LocDirList::Remote); e; e = e->next) {
        out.push_back({e->name, e->size});
    }
    return out;
}

// Needed by the comparison of whole vectors in EXPECT_EQ; dates and attributes take no part in it.
bool operator==(const Listed& a, const Listed& b) {
    return a.name == b.name && a.size == b.size;
}

// The remote list is shared state that outlives a single read. It is emptied on both sides of each
// test, so entries neither come in from an earlier test nor stay for a later one.
class ControlListing : public SimLinkTest {
   protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        loc_dir_free(LocDirList::Remote);
    }
    void TearDown() override {
        loc_dir_free(LocDirList::Remote);
        SimLinkTest::TearDown();
    }
};

TEST_F(ControlListing, DirectoryOfTheControl) {
    // Declared before the control that works in it, and therefore destroyed after it.
    SimRoot root;
    root.add_file("NC:A.H", std::string(10, 'a'));
    root.add_file("NC:B.H", std::string(20, 'b'), true);
    root.add_file("NC:C.H", std::string(30, 'c'));
    root.add_directory("PLC:");
    // Access and modification time are both set to a known second, from which the expected stamp
    // can be computed below. DOS times count seconds in steps of two, so the odd second cannot
    // come back exactly; the comparison is made in the DOS form.
    timespec times[2] = {{1000000001, 0}, {1000000001, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, root.host_path("NC:A.H").c_str(), times, 0), 0);
    SimControl sim({"--drive", "NC:"}, root.path());
    open_link(sim);
    ASSERT_EQ(cmd_login("FILE"), 0);

    std::uint16_t count = kUntouchedCount;
    std::uint32_t total = kUntouchedTotal;
    ASSERT_EQ(cmd_read_directory(count, total, false), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(total, 60u);
    EXPECT_EQ(remote_list(), (std::vector<Listed>{{"A.H", 10}, {"B.H", 20}, {"C.H", 30}}));
    const DirEntry* a = loc_dir_first(LocDirList::Remote);
    PlatDosStamp stamp = plat_dos_from_time(1000000001);
    EXPECT_EQ(a->date, stamp.date);
    EXPECT_EQ(a->time, stamp.time);
    // The second entry is B.H, the file added with `true` above.
    EXPECT_EQ(a->next->attributes, 0x01u) << "the control's bits as received";

    // An empty directory: T_FD at once, outputs and list as they were.
    loc_dir_free(LocDirList::Remote);
    ASSERT_EQ(cmd_change_directory("PLC:"), 0);
    // Result 0 does not mean that the outputs were set: for an empty directory the count stays at
    // 0xBEEF instead of becoming 0, so a caller has to preset both.
    count = kUntouchedCount;
    total = kUntouchedTotal;
    EXPECT_EQ(cmd_read_directory(count, total, false), 0);
    EXPECT_EQ(count, kUntouchedCount);
    EXPECT_EQ(total, kUntouchedTotal);
    EXPECT_TRUE(remote_list().empty());
}

// The control's answers given byte for byte: what the PC returns, what it keeps, and the
// break-off it sends.
TEST_F(ControlListing, AnswersOfAnyShape) {
    // The longest name accepted: 20 characters and the zero byte make a 33-byte telegram, and one
    // more character is refused with kLinkBlockTooLarge.
    const std::string name20(20, 'N');
    // `kept` is what the list holds after the call, failed or not: entries taken before an error
    // stay in it, while count and total are not written. In the T_ER replies the second byte gives
    // the result, 2e being 46. A malformed entry is answered with T_BD 0114; after an overlong
    // name or an unexpected telegram the PC sends no break-off, so its last telegram is still the
    // request or the T_OK for the entry before.
    struct Case {
        const char* what;
        std::string reply;
        std::uint16_t result;
        std::vector<Listed> kept;
        const char* pc_sends_last;  // the PC's last telegram in the log
    } cases[] = {
        {"three files",
         entry("A.H", 10) + "," + entry("B.H", 20) + "," + entry("C.H", 30) + ",T_FD",
         0,
         {{"A.H", 10}, {"B.H", 20}, {"C.H", 30}},
         "PC>CTL T_OK"},
        {"an error after the second entry",
         entry("A.H", 10) + "," + entry("B.H", 20) + ",T_ER:012e",
         46,
         {{"A.H", 10}, {"B.H", 20}},
         "PC>CTL T_OK"},
        {"a break-off with an error text",
         entry("A.H", 10) + ",T_BD:02" + hex_of("Stop") + "00",
         kLinkErrorText,
         {{"A.H", 10}},
         "PC>CTL T_OK"},
        {"a name of 20 characters", entry(name20, 5) + ",T_FD", 0, {{name20, 5}}, "PC>CTL T_OK"},
        {"a name of 21 characters", entry(name20 + "X", 5), kLinkBlockTooLarge, {}, "PC>CTL R_DR"},
        {"a name without its zero byte",
         entry("NAME", 1, false),
         kLinkFormatError,
         {},
         "PC>CTL T_BD 0114"},
        {"too short for the numbers", "S_DR:00000001", kLinkFormatError, {}, "PC>CTL T_BD 0114"},
        {"the second without its zero byte",
         entry("A.H", 10) + "," + entry("B.H", 2, false),
         kLinkFormatError,
         {{"A.H", 10}},
         "PC>CTL T_BD 0114"},
        {"another telegram in the listing",
         entry("A.H", 10) + ",T_OK",
         kLinkUnexpected,
         {{"A.H", 10}},
         "PC>CTL T_OK"},
        {"another telegram first", "S_FI:00", kLinkUnexpected, {}, "PC>CTL R_DR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimRoot root;
        // The given telegrams, separated by commas, answer R_DR in place of a real listing, so no
        // files and no login are needed.
        SimControl sim({"--reply", "R_DR=" + c.reply}, root.path());
        open_link(sim);
        // SetUp runs once for the whole table, so the entries of the case before must be dropped
        // here or they would show up in this one's list.
        loc_dir_free(LocDirList::Remote);
        std::uint16_t count = kUntouchedCount;
        std::uint32_t total = kUntouchedTotal;
        EXPECT_EQ(cmd_read_directory(count, total, false), c.result);
        EXPECT_EQ(remote_list(), c.kept);
        if (c.result == 0) {
            EXPECT_EQ(count, c.kept.size());
        } else {
            EXPECT_EQ(count, kUntouchedCount);
            EXPECT_EQ(total, kUntouchedTotal);
        }
        // The control logs at its own pace, so the telegram is waited for first. The wait accepts
        // it anywhere in the log; the comparison below asks that it be the PC's last one.
        ASSERT_TRUE(sim.wait_for_line(c.pc_sends_last, 2000));
        std::vector<std::string> lines;
        for (const std::string& l : sim.telegram_lines()) {
            // rfind from position 0 can match only at the start of the line, which makes it a
            // prefix test.
            if (l.rfind("PC>CTL", 0) == 0) lines.push_back(l);
        }
        EXPECT_EQ(lines.back(), c.pc_sends_last);
        // The next pass opens the link to a control of its own, so this one's is closed first.
        close_link();
    }
}

// ESC pressed while the control lists: the PC breaks the series off with T_BD 111.
TEST_F(ControlListing, EscapeBreaksTheListingOff) {
    SimRoot root;
    root.add_file("NC:A.H", "a");
    root.add_file("NC:B.H", "b");
    SimControl sim({"--drive", "NC:"}, root.path());
    open_link(sim);
    ASSERT_EQ(cmd_login("FILE"), 0);
    // The read blocks this thread until it ends, so the key has to be waiting before the call; it
    // is pressed after the login so that it meets the listing.
    keyboard_->press(27);
    std::uint16_t count = kUntouchedCount;
    std::uint32_t total = kUntouchedTotal;
    EXPECT_EQ(cmd_read_directory(count, total, false), kPcTransmissionBroken);
    EXPECT_EQ(count, kUntouchedCount);
    EXPECT_TRUE(sim.wait_for_line("SERIES S_DR broken off with T_BD 111", 2000));
}

TEST_F(ControlListing, DriveInformationOfTheControl) {
    SimRoot root;
    root.add_directory("NC:SUB");
    SimControl sim({"--drive", "NC:\\SUB", "--free-bytes", "123456"}, root.path());
    open_link(sim);
    ASSERT_EQ(cmd_login("FILE"), 0);
    std::uint32_t free_bytes = 0;
    char path[kCmdDrivePathSize] = {};
    std::uint8_t names[kCmdAttrNameTableSize] = {};
    std::uint8_t description[kCmdDriveDescriptionSize] = {};
    ASSERT_EQ(cmd_read_drive_info(free_bytes, path, names, description), 0);
    EXPECT_EQ(free_bytes, 123456u);
    EXPECT_STREQ(path, "NC:\\SUB");
    // Four bytes are compared, so the zeros after the letter are checked too; a string comparison
    // would stop at the first of them.
    EXPECT_EQ(std::memcmp(names, "R\0\0\0", 4), 0);
    EXPECT_EQ(std::memcmp(names + 16, "D\0\0\0", 4), 0);
    EXPECT_EQ(description[0], 0x10);
}

TEST_F(ControlListing, DriveInformationOfAnyShape) {
    // Two hex digits a byte: 328 digits for 164 bytes, after which the directory's text begins.
    const std::string tables(2 * 164, '0');  // the numbers and tables, all zero
    // A null `path` marks the cases that must fail and leave the outputs alone. The directory may
    // have 79 characters but not 80, and even an empty one needs its zero byte: 164 bytes and a 00
    // succeed, 164 bytes alone are a format error.
    struct Case {
        const char* what;
        std::string reply;
        std::uint16_t result;
        const char* path;
    } cases[] = {
        {"no directory", "S_DI:" + tables + "00", 0, ""},
        {"a directory of 79 characters", "S_DI:" + tables + hex_of(std::string(79, 'D')) + "00", 0,
         "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD"},
        {"a directory of 80 characters", "S_DI:" + tables + hex_of(std::string(80, 'D')) + "00",
         kLinkBlockTooLarge, nullptr},
        {"a directory without its zero byte", "S_DI:" + tables + hex_of("NC:"), kLinkFormatError,
         nullptr},
        {"ends before the directory", "S_DI:" + tables, kLinkFormatError, nullptr},
        {"one byte", "S_DI:00", kLinkFormatError, nullptr},
        {"another telegram", "T_OK", kLinkUnexpected, nullptr},
        {"a refusal", "T_ER:0117", 23, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimRoot root;
        SimControl sim({"--reply", "R_DI=" + c.reply}, root.path());
        open_link(sim);
        std::uint32_t free_bytes = kUntouchedTotal;
        char path[kCmdDrivePathSize];
        // Filled without a zero byte, and the tables with 0xAA, because the replies carry zeros
        // there: a write would show as a change.
        std::memset(path, 'x', sizeof path);
        std::uint8_t names[kCmdAttrNameTableSize];
        std::memset(names, 0xAA, sizeof names);
        std::uint8_t description[kCmdDriveDescriptionSize];
        std::memset(description, 0xAA, sizeof description);
        EXPECT_EQ(cmd_read_drive_info(free_bytes, path, names, description), c.result);
        if (c.path) {
            EXPECT_EQ(free_bytes, 0u);
            EXPECT_STREQ(path, c.path);
            EXPECT_EQ(names[0], 0);
        } else {
            EXPECT_EQ(free_bytes, kUntouchedTotal);
            // The first and the last byte are both checked, so a fill or a clearing of the whole
            // buffer before the failure is noticed as well as a copied beginning.
            EXPECT_EQ(path[0], 'x');
            EXPECT_EQ(path[kCmdDrivePathSize - 1], 'x');
            EXPECT_EQ(names[0], 0xAA);
            EXPECT_EQ(description[0], 0xAA);
        }
        close_link();
    }
}

}  // namespace
