// SPDX-License-Identifier: Apache-2.0
// The PC serving its disk to the simulated control, which plays a scenario of requests: the
// listings and file management work inside the served root, and every path that would leave
// it (or cannot be used) is refused with the request's code while nothing changes, inside the
// root or outside it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "link/errors.h"
#include "local/dir_list.h"
#include "local/root.h"
#include "remote/serve_request.h"
#include "remote/served_root.h"
#include "tests/e2e/sim_link.h"

namespace {

// Lets the simulated control send scripted requests to the PC and checks that the PC answers them
// from one served directory tree and nowhere else. The fixture builds that tree next to an outside
// one, with links leading from the first to the second, and registers the tree as the served root.
// A test writes a scenario, starts the simulator with it, opens the link and pumps requests
// through serve() until the log reports the end. The simulator compares the answers with the codes
// in the scenario, so a test first expects "SCRIPT done" and then looks at the stored listings,
// the telegrams and the disk.
struct Served {
    std::string name;
    std::uint32_t size;
    std::uint32_t attributes;
};

// Needed to compare whole listings as vectors, where the order of the entries counts too.
bool operator==(const Served& a, const Served& b) {
    return a.name == b.name && a.size == b.size && a.attributes == b.attributes;
}

// Lets GoogleTest print the entries of a listing that differs in readable form.
std::ostream& operator<<(std::ostream& out, const Served& s) {
    return out << s.name << " " << s.size << " " << s.attributes;
}

// Tests share the layout made in SetUp, and their expected listings, sizes and codes depend on it;
// a file added to the top of served also changes the listings of the root.
class PcServes : public SimLinkTest {
   protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        write("served/A.H", "alpha");
        write("served/LOCKED.H", "locked");
        // Protected for the whole test: the listing shows it with attribute 0x01, deleting it
        // gives 36 and renaming onto it 48.
        make_read_only("served/LOCKED.H");
        write("served/NC/P1.H", std::string(120, 'p'));
        // A name with more than eight characters before the dot is stored split: the control asks
        // for ABCDEFGHIJK.H, and the PC finds IJK.H in the directory ABCDEFGH.$$D.
        write("served/NC/ABCDEFGH.$$D/IJK.H", "ijk");
        std::filesystem::create_directories(path("served/NC/OLD"));
        std::filesystem::create_directories(path("served/DATA"));
        write("outside/secret.txt", "secret");
        // A relative link target counts from the directory holding the link, so from served this
        // reaches the sibling outside. Both a directory link and a file link are made, since a
        // path can leave the root through either.
        ASSERT_EQ(::symlink("../outside", path("served/LINK").c_str()), 0);
        ASSERT_EQ(::symlink("../outside/secret.txt", path("served/FLINK.H").c_str()), 0);
        // The tree answers to drive C, which is why the scenarios use Z: as a drive that is not
        // served.
        ASSERT_EQ(loc_root_serve(root_, 'C', path("served").c_str()), LocError::Ok);
        cmd_set_served_root(&root_);
        // The local listing is not part of the fixture, so it is freed here and again in TearDown
        // to keep one test's entries out of the next.
        loc_dir_free(LocDirList::Local);
    }
    void TearDown() override {
        // The registration holds the address of a fixture member, so it is withdrawn before the
        // fixture goes away.
        cmd_set_served_root(nullptr);
        loc_dir_free(LocDirList::Local);
        SimLinkTest::TearDown();
    }

    std::string write_script(const std::string& text) {
        std::ofstream(path("scenario.txt")) << text;
        return path("scenario.txt").string();
    }

    // Serves the control's requests as a serving program does until the scenario has ended;
    // returns the simulator's line that tells how it ended.
    std::string serve(SimControl& sim) {
        // Bounds the whole scenario, so a simulator that stalls fails the test instead of hanging
        // it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::uint8_t request[kLinkBufferSize];
            std::uint16_t id = 0, length = 0;
            std::uint16_t result = link_receive_request(request, id, length);
            // The two codes let through below mean that no request came this time, and the loop
            // goes round again; any other code ends the serving with a failure.
            if (result == kLinkOk) {
                cmd_serve_request(request, length);
            } else if (result != kLinkNoTelegram && result != kLinkOnlyMessages) {
                ADD_FAILURE() << "link_receive_request gave " << result;
                return {};
            }
            // The log is searched after each round, served request or not. A mismatch ends the
            // loop as well, and returning its line puts the simulator's own account into the
            // caller's failure message.
            for (const std::string& line : sim.log_lines()) {
                if (line.rfind("SCRIPT done", 0) == 0 || line.rfind("SCRIPT mismatch", 0) == 0) {
                    return line;
                }
            }
        }
        // Differs from "SCRIPT done", so running out of time fails the caller's comparison.
        return "the scenario did not end";
    }

    // The entries of an S_DR series as the simulator stored its data.
    std::vector<Served> listing(const std::string& file) const {
        // Each entry is a size in four bytes, four bytes skipped here, the attributes in four
        // bytes, then the name and its zero byte, with numbers high byte first. The entry for A.H
        // takes 12 + 3 + 1 = 16 bytes, so the next one starts 16 further on.
        std::string data = read(file);
        std::vector<Served> out;
        auto be32 = [&](std::size_t at) {
            // Going through unsigned char matters where char is signed: a byte 0xFF would
            // otherwise widen to 0xFFFFFFFF and overwrite the higher bytes.
            return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) << 24 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3]));
        };
        // The bound keeps both be32 reads inside the data; a remainder too short for a header and
        // a name byte is dropped.
        for (std::size_t at = 0; at + 12 < data.size();) {
            std::size_t zero = data.find('\0', at + 12);
            // A last name without its zero byte is left out, so a truncated series shows up as a
            // missing entry.
            if (zero == std::string::npos) break;
            out.push_back({data.substr(at + 12, zero - at - 12), be32(at), be32(at + 8)});
            at = zero + 1;
        }
        return out;
    }

    std::string current_dir() {
        char dir[80];
        EXPECT_EQ(loc_root_current_dir(root_, dir, sizeof dir), LocError::Ok);
        return dir;
    }

    // Served change-dir requests move the current directory kept in here, and current_dir() reads
    // it back.
    LocRoot root_;
};

TEST_F(PcServes, ListingsAndFileManagementInsideTheRoot) {
    SimRoot sim_root;
    // A number after the names is the refusal code expected, except that protect-file first takes
    // 1 to protect or 0 to release. The steps depend on each other: P1.H becomes P2.H, is copied
    // to \DATA\P3.H and then deleted, so its 120 bytes survive only in P3.H.
    SimControl sim(
        {"--script", write_script("wait-idle 100ms\n"
                                  "list-dir top.bin\n"
                                  "drive-info\n"
                                  "send R_FI \"\\NC\\P1.H\"\n"
                                  "expect S_FI u32:120 ...\n"
                                  "change-dir \"\\NC\"\n"
                                  "send R_FI \"ABCDEFGHIJK.H\"\n"
                                  "expect S_FI u32:3 ...\n"
                                  "rename-file \"P1.H\" \"P2.H\"\n"
                                  "copy-file \"P2.H\" \"\\DATA\\P3.H\"\n"
                                  "copy-file \"ABCDEFGHIJK.H\" \"\\DATA\\LONGNAME12.H\"\n"
                                  "delete-file \"P2.H\"\n"
                                  "make-dir \"NEW\"\n"
                                  "remove-dir \"OLD\"\n"
                                  "remove-dir \"NEW\"\n"
                                  "remove-dir \"NONE\" 55\n"
                                  "copy-file \"\\A.H\" \"\\DATA\\P3.H\" 34\n"
                                  "rename-file \"\\A.H\" \"\\LOCKED.H\" 48\n"
                                  "delete-file \"\\LOCKED.H\" 36\n"
                                  "drive-info\n"
                                  "change-dir \"c:\\data\"\n"
                                  "protect-file \"P3.H\" 1\n"
                                  "delete-file \"P3.H\" 36\n"
                                  "protect-file \"P3.H\" 0\n"
                                  "change-dir \"\\NOPE\" 47\n"
                                  "change-dir \"C:\\NOPE\" 47\n"
                                  "drive-info\n"
                                  "list-dir data.bin\n")},
        sim_root.path());
    open_link(sim);
    EXPECT_EQ(serve(sim), "SCRIPT done");

    // Directories come first with attribute 0x10 and size 0, then the files, both by name. The
    // root has no ".." entry, unlike DATA below.
    EXPECT_EQ(listing("top.bin"),
              (std::vector<Served>{
                  {"DATA", 0, 0x10}, {"NC", 0, 0x10}, {"A.H", 5, 0}, {"LOCKED.H", 6, 0x01}}))
        << "links are not listed";
    // The long name is listed in one piece although it is stored split, and P3.H has attribute 0
    // because its protection was lifted again.
    EXPECT_EQ(listing("data.bin"),
              (std::vector<Served>{{"..", 0, 0x10}, {"LONGNAME12.H", 3, 0}, {"P3.H", 120, 0}}));
    std::vector<std::string> drive_infos;
    for (const std::string& line : sim.telegram_lines()) {
        if (line.rfind("PC>CTL S_DI ", 0) == 0) drive_infos.push_back(line);
    }
    ASSERT_EQ(drive_infos.size(), 3u);
    // One answer for each drive-info step: at the start, after the change to \NC, and after the
    // two refused changes to NOPE, which must leave DATA current.
    for (auto [line, dir] : {std::pair{drive_infos[0], "C:\\"}, std::pair{drive_infos[1], "C:\\NC"},
                             std::pair{drive_infos[2], "C:\\DATA"}}) {
        // The telegram ends with the current directory and its zero byte, so comparing the tail
        // needs no knowledge of the fields before it.
        const std::string end = hex_of(dir) + "00";
        EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
        // The PC's own attribute names and description block follow the free bytes.
        EXPECT_EQ(line.substr(20, 8), "52000000") << line;
        // The log prefix takes 12 characters and the first four bytes 8 hex digits, so the names
        // start at 20; the block lies 128 bytes, or 256 digits, further on.
        EXPECT_EQ(line.substr(20 + 2 * 128, 10), "2301090940") << line;
    }

    // The scenario asked for c:\data, yet the directory is kept in capitals.
    EXPECT_EQ(current_dir(), "C:\\DATA");
    EXPECT_FALSE(exists("served/NC/P1.H"));
    EXPECT_FALSE(exists("served/NC/P2.H"));
    EXPECT_FALSE(exists("served/NC/OLD"));
    EXPECT_FALSE(exists("served/NC/NEW"));
    EXPECT_EQ(read("served/DATA/P3.H"), std::string(120, 'p'));
    // The copy splits the target name the same way as the source: LONGNAME12.H becomes 12.H in
    // LONGNAME.$$D.
    EXPECT_EQ(read("served/DATA/LONGNAME.$$D/12.H"), "ijk");
    EXPECT_EQ(read("served/LOCKED.H"), "locked");
    EXPECT_EQ(read("served/A.H"), "alpha");
    struct stat st {};
    ASSERT_EQ(::stat(path("served/DATA/P3.H").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "writable again";
    EXPECT_EQ(sim.stop(), 0);
}

// Every request with paths that leave the served root, or that it cannot use: each refused
// with its code, nothing changed inside the root or outside it, and the current directory
// where it was.
TEST_F(PcServes, PathsThatLeaveTheRootAreRefused) {
    const std::string too_long(80, 'N');
    SimRoot sim_root;
    // The code follows the request, not the way the path escapes: 36 for delete and make, 48 for
    // rename, 54 for remove, 47 for change, 32 for protect and file info. Copy tells its two names
    // apart, 33 for the source and 37 for the target. A name that is too long or lacks its zero
    // byte gives 31 whatever the request.
    std::string script = "wait-idle 100ms\n";
    for (const char* step : {
             "delete-file \"\\..\\..\\etc\\passwd\" 36",
             "delete-file \"C:..\\outside\\secret.txt\" 36",
             "delete-file \"\\LINK\\secret.txt\" 36",
             "delete-file \"\\FLINK.H\" 36",
             "delete-file \"Z:\\A.H\" 36",
             "send C_FD 0x412e48",  // a name without its zero byte
             "expect T_ER 31",
             "rename-file \"\\..\\outside\\secret.txt\" \"\\STOLEN.H\" 48",
             "rename-file \"A.H\" \"\\..\\outside\\A.H\" 48",
             "rename-file \"A.H\" \"\\LINK\\A.H\" 48",
             "rename-file \"\\FLINK.H\" \"\\F.H\" 48",
             "send C_FR 0x412e4800422e48",  // the new name without its zero byte
             "expect T_ER 31",
             "copy-file \"\\LINK\\secret.txt\" \"\\STOLEN.H\" 33",
             "copy-file \"\\FLINK.H\" \"\\STOLEN.H\" 33",
             "copy-file \"A.H\" \"\\LINK\\A.H\" 37",
             "copy-file \"A.H\" \"Z:\\A.H\" 37",
             "copy-file \"A.H\" \"\\..\\A.H\" 37",
             "send C_FC 0x412e48",
             "expect T_ER 31",
             "make-dir \"\\LINK\\NEW\" 36",
             "make-dir \"\\..\\NEW\" 36",
             "make-dir \"Z:\\NEW\" 36",
             "remove-dir \"\\LINK\" 54",
             "remove-dir \"\\..\" 54",
             "remove-dir \"\\\" 54",
             "change-dir \"\\..\" 47",
             "change-dir \"\\LINK\" 47",
             "change-dir \"Z:\\\" 47",
             "change-dir \"C:\\..\\outside\" 47",
             "send C_DC 0x5c4e43",
             "expect T_ER 31",
             "protect-file \"\\FLINK.H\" 1 32",
             "protect-file \"\\LINK\\secret.txt\" 1 32",
             "send C_FA 3 1 0x412e48",
             "expect T_ER 31",
             "file-info \"\\LINK\\secret.txt\" 32",
             "file-info \"\\FLINK.H\" 32",
             "file-info \"Z:\\A.H\" 32",
             "send R_FI 0x412e48",
             "expect T_ER 31",
         }) {
        script += std::string(step) + "\n";
    }
    script += "delete-file \"" + too_long + "\" 31\n";
    script += "rename-file \"A.H\" \"" + too_long + "\" 31\n";
    script += "list-dir top.bin\n";
    // Taken before the simulator starts; the outside tree is compared too, since a write through a
    // link would show there and not in served.
    const auto served_before = picture("served");
    const auto outside_before = picture("outside");

    SimControl sim({"--script", write_script(script)}, sim_root.path());
    open_link(sim);
    EXPECT_EQ(serve(sim), "SCRIPT done");
    EXPECT_EQ(picture("served"), served_before);
    EXPECT_EQ(picture("outside"), outside_before);
    EXPECT_EQ(current_dir(), "C:\\");
    // The same four entries as in an untouched root; a STOLEN.H or F.H created by a rename or copy
    // would raise the count.
    EXPECT_EQ(listing("top.bin").size(), 4u);
    EXPECT_EQ(sim.stop(), 0);
}

// Without a served root nothing of the PC is reached.
TEST_F(PcServes, WithoutAServedRootEverythingIsRefused) {
    // Undoes the registration from SetUp while the tree stays on disk, so the refusals cannot come
    // from missing files.
    cmd_set_served_root(nullptr);
    SimRoot sim_root;
    // Paths get the same codes as those that leave a root, and the listing gets 45. Drive info is
    // still answered, but with 0 free bytes.
    SimControl sim({"--script", write_script("wait-idle 100ms\n"
                                             "delete-file \"\\A.H\" 36\n"
                                             "copy-file \"\\A.H\" \"\\B.H\" 33\n"
                                             "change-dir \"C:\\\" 47\n"
                                             "file-info \"\\A.H\" 32\n"
                                             "send R_DR\n"
                                             "expect T_ER 45\n"
                                             "send R_DI\n"
                                             "expect S_DI u32:0 ...\n")},
                   sim_root.path());
    const auto served_before = picture("served");
    open_link(sim);
    EXPECT_EQ(serve(sim), "SCRIPT done");
    EXPECT_EQ(picture("served"), served_before);
    EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
