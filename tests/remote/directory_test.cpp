// SPDX-License-Identifier: Apache-2.0
// The PC serving its listing and the information on one file to the control: the entries as
// they cross the line, and what the control's answers make of the series.
#include <fcntl.h>
#include <sys/stat.h>

#include "link/errors.h"
#include "local/read_dir.h"
#include "remote/directory.h"
#include "remote/file_info.h"
#include "tests/remote/served_fixture.h"

namespace {

// The highest byte comes first: kTime, 1000000000 or 0x3B9ACA00, gives 3B 9A CA 00.
Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Builds the expected telegram: the mnemonic, three big-endian numbers of 4 bytes, then the name
// with a closing zero byte. For "A.H" after "S_DR" that is 4 + 12 + 3 + 1 = 20 bytes.
Bytes entry(const char* mnemonic, std::uint32_t size, std::uint32_t time, std::uint32_t attributes,
            const std::string& name) {
    return concat(
        {bytes_of(mnemonic), be32(size), be32(time), be32(attributes), bytes_of(name), Bytes{0}});
}

class ServedListing : public ServedOnTheLine {
   protected:
    void SetUp() override {
        ServedOnTheLine::SetUp();
        write("served/NC/A.H", std::string(10, 'a'));
        write("served/NC/B.H", "b");
        make_read_only("served/NC/B.H");
        // The long name ABCDEFGHIJK.H as it lies on the disk: the first eight characters name the
        // ".$$D" directory, the rest the file in it. The listing must put the two together again.
        write("served/NC/ABCDEFGH.$$D/IJK.H", "ijk");
        std::filesystem::create_directories(path("served/NC/SUB"));
        // The stamps come after all writing, since a later write would set a file's time anew.
        // Each entry has its own time, so a mix-up of two entries shows.
        stamp("served/NC/A.H", kTime);
        stamp("served/NC/B.H", kTime + 2);
        stamp("served/NC/ABCDEFGH.$$D/IJK.H", kTime + 4);
        stamp("served/NC/SUB", kTime + 6);
    }

    void stamp(const std::string& relative, std::uint32_t seconds) {
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(relative).c_str(), times, 0), 0);
    }

    void read_nc() {
        LocDirSummary summary;
        ASSERT_EQ(loc_read_dir(root, "\\NC\\*.*", false, summary), LocError::Ok);
    }

    static constexpr std::uint32_t kTime = 1000000000;  // an even number of seconds
};

TEST_F(ServedListing, EntriesCrossTheLineOnePerAcknowledgement) {
    read_nc();
    EXPECT_EQ(cmd_answer_directory(), 0);
    // ".." leads with time 0, then the directory SUB, then the files by name. The long name
    // appears joined, and the read-only B.H carries attribute 0x01.
    EXPECT_EQ(control.received, (std::vector<Bytes>{
                                    entry("S_DR", 0, 0, 0x10, ".."),
                                    entry("S_DR", 0, kTime + 6, 0x10, "SUB"),
                                    entry("S_DR", 10, kTime, 0, "A.H"),
                                    entry("S_DR", 3, kTime + 4, 0, "ABCDEFGHIJK.H"),
                                    entry("S_DR", 1, kTime + 2, 0x01, "B.H"),
                                    bytes_of("T_FD"),
                                }));
}

// Without read_nc() no listing has been read in this test, so T_FD is all that goes out.
TEST_F(ServedListing, AnEmptyListIsTheEndAtOnce) {
    EXPECT_EQ(cmd_answer_directory(), 0);
    EXPECT_EQ(control.received, (std::vector<Bytes>{bytes_of("T_FD")}));
}

// The control's refusal of an entry ends the series: nothing more is sent. ESC on the PC's
// keyboard does not stop it.
TEST_F(ServedListing, OnlyTheControlEndsTheSeries) {
    read_nc();
    int entries = 0;
    // The first entry gets T_OK, the second T_BD 101; that code becomes the result of
    // cmd_answer_directory.
    entry_answer = [&](const Bytes&) { return ++entries == 2 ? Answer{t_bd(101)} : Answer{kTok}; };
    keys->press(27);
    EXPECT_EQ(cmd_answer_directory(), 101);
    ASSERT_EQ(control.received.size(), 2u);
    EXPECT_EQ(control.mnemonics(), (std::vector<std::string>{"S_DR", "S_DR"}));
}

// Names are found without regard to case or a missing leading backslash. A missing file, the root
// itself, another drive and a path that climbs out through ".." all get T_ER 32.
TEST_F(ServedListing, InformationOnOneFile) {
    struct Case {
        const char* name;
        Bytes answer;
        std::uint16_t result;
    } cases[] = {
        {"\\NC\\A.H", entry("S_FI", 10, kTime, 0, "A.H"), 0},
        {"nc\\abcdefghijk.h", entry("S_FI", 3, kTime + 4, 0, "ABCDEFGHIJK.H"), 0},
        {"\\NC\\SUB", entry("S_FI", 0, kTime + 6, 0x10, "SUB"), 0},
        {"\\NC\\NONE.H", t_er(32), 32},
        {"\\", t_er(32), 32},
        {"D:\\NC\\A.H", t_er(32), 32},
        {"\\..\\served\\NC\\A.H", t_er(32), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.received.clear();
        EXPECT_EQ(cmd_answer_file_info(c.name), c.result);
        EXPECT_EQ(control.received, (std::vector<Bytes>{c.answer}));
    }
}

}  // namespace
