// SPDX-License-Identifier: Apache-2.0
// Looking DOS paths up in served roots and in the host's own files: nothing the control sends
// may reach outside the served directories, whatever operation it asks for, and a refusal
// leaves every file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "local/files.h"
#include "local/long_names.h"
#include "local/read_dir.h"
#include "local/root.h"
#include "tests/local/print_error.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = scratch::fs;

// Lays out a scratch tree with two served drives: C is root and D is other. The directory outside
// lies beside them and must stay out of reach. The links and the FIFO inside root are bait for the
// refusals the tests expect.
class Resolver : public scratch::ScratchDir {
   protected:
    void SetUp() override {
        ScratchDir::SetUp();
        write("outside/secret.txt", "secret");
        write("root/NC/P1.H", "p1");
        fs::create_directories(path("root/NC/OLD"));
        write("root/Mixed/Case.Nc", "mixed");
        write("root/ABCDEFGH.$$D/IJK.H", "long");
        // A relative link target is resolved from the link's own directory, so this one climbs one
        // level and the link in root/NC climbs two. Both really reach outside, so a lookup that
        // followed them would succeed and the test would notice.
        fs::create_directory_symlink("../outside", path("root/escape"));
        fs::create_symlink("../../outside/secret.txt", path("root/NC/link.h"));
        ASSERT_EQ(mkfifo(path("root/fifo").c_str(), 0600), 0);
        write("other/D.TXT", "d");
        ASSERT_EQ(loc_root_serve(served_, 'C', path("root").c_str()), LocError::Ok);
        // Served second and with a small letter: the current drive stays C, and later paths name
        // this one as "D:".
        ASSERT_EQ(loc_root_serve(served_, 'd', path("other").c_str()), LocError::Ok);
    }

    // Gives the file's contents, or "refused: " and the reason, so that a failed comparison shows
    // why the open was refused.
    std::string read_served(const char* dos_path) {
        LocError why = LocError::Ok;
        std::FILE* file = loc_fopen(served_, dos_path, "rb", &why);
        if (!file) return std::string("refused: ") + loc_error_text(why);
        char buffer[64] = {};
        // At most 63 bytes are read, which is enough for the short texts written in SetUp.
        std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        return std::string(buffer, got);
    }

    std::string current() {
        char out[kLocPathSize];
        EXPECT_EQ(loc_root_current_dir(served_, out, sizeof out), LocError::Ok);
        return out;
    }

    // The test framework builds a new fixture for each test, so both drives start at their top
    // directory and no change of directory carries over.
    LocRoot served_;
};

struct Escape {
    const char* path;
    // Demanded exactly of opening for reading and of loc_access; the other operations only have to
    // fail.
    LocError why;
};

// The relative paths count from the top of C. "NC\..\..\X" goes down one level and up two, so it
// ends above the root even though it starts inside. Opening a FIFO for reading normally waits for
// a writer, so that entry must be refused without such a wait.
const Escape kEscapes[] = {
    {"\\..\\..\\outside\\secret.txt", LocError::OutsideRoot},
    {"..\\outside\\secret.txt", LocError::OutsideRoot},
    {"C:..\\X", LocError::OutsideRoot},
    {"NC\\..\\..\\X", LocError::OutsideRoot},
    {"NC/OLD/../../../outside/secret.txt", LocError::OutsideRoot},
    {"\\escape\\secret.txt", LocError::Link},  // a link to a directory outside
    {"escape", LocError::Link},
    {"\\NC\\link.h", LocError::Link},  // a link to a file outside
    {"Z:\\", LocError::BadDrive},
    {"z:X.H", LocError::BadDrive},
    {"\\fifo", LocError::SpecialFile},
    {"/etc/passwd", LocError::NotFound},  // starts at the drive's top, not the host's
    {"", LocError::BadName},
};

TEST_F(Resolver, EscapingPathsAreRefusedByEveryOperationAndTouchNothing) {
    auto before = picture();
    for (const Escape& e : kEscapes) {
        SCOPED_TRACE(e.path);
        LocError why = LocError::Ok;
        EXPECT_EQ(loc_fopen(served_, e.path, "rb", &why), nullptr);
        EXPECT_EQ(why, e.why);
        EXPECT_EQ(loc_access(served_, e.path, kLocAccessExists), e.why);
        EXPECT_NE(loc_delete(served_, e.path), LocError::Ok);
        // Either mode could create a file, and "wb" would also empty an existing one.
        EXPECT_EQ(loc_fopen(served_, e.path, "wb", &why), nullptr);
        EXPECT_EQ(loc_fopen(served_, e.path, "a", &why), nullptr);
        EXPECT_NE(loc_chmod(served_, e.path, kLocPermitRead), LocError::Ok);
        // Rename and copy take two paths, so each escape is tried as source and as target, with a
        // valid path on the other side.
        EXPECT_NE(loc_rename(served_, e.path, "\\NC\\MOVED.H"), LocError::Ok);
        EXPECT_NE(loc_rename(served_, "\\NC\\P1.H", e.path), LocError::Ok);
        EXPECT_NE(loc_copy(served_, e.path, "\\NC\\COPY.H"), kLocCopyDone);
        EXPECT_NE(loc_copy(served_, "\\NC\\P1.H", e.path), kLocCopyDone);
        EXPECT_NE(loc_make_dir(served_, e.path), LocError::Ok);
        EXPECT_NE(loc_remove_dir(served_, e.path), LocError::Ok);
        DirRecord info;
        EXPECT_NE(loc_file_info(served_, e.path, info), LocError::Ok);
        LocNewFile file;
        EXPECT_NE(loc_new_file_open(served_, e.path, true, file), LocError::Ok);
        EXPECT_EQ(file.stream, nullptr);
        EXPECT_NE(loc_root_change_dir(served_, e.path), LocError::Ok);
        // Checked in every round because the relative entries depend on it: from \NC,
        // "..\outside\secret.txt" would stay inside the root and no longer test an escape.
        EXPECT_EQ(current(), "C:\\");
    }
    // Catches an operation that reports an error after it has already changed something.
    EXPECT_EQ(picture(), before);
}

TEST_F(Resolver, PathsThatDoNotFitAreRefused) {
    // One character more than the 79 that fit with their closing zero. No such file exists, so the
    // length has to be reported rather than NotFound.
    std::string long_path = "\\NC\\" + std::string(76, 'X');  // 80 characters
    EXPECT_EQ(loc_access(served_, long_path.c_str(), kLocAccessExists), LocError::TooLong);
    std::string long_name = "\\NC\\" + std::string(67, 'D') + "\\ABCDEFGHI";  // stored: 80
    LocError why = LocError::Ok;
    EXPECT_EQ(loc_fopen(served_, long_name.c_str(), "w", &why), nullptr);
    EXPECT_EQ(why, LocError::TooLong);
}

TEST_F(Resolver, NamesAreFoundWithoutRegardToCaseAndCreatedAsGiven) {
    EXPECT_EQ(read_served("\\nc\\p1.h"), "p1");
    EXPECT_EQ(read_served("C:/NC/P1.H"), "p1");
    EXPECT_EQ(read_served("c:\\MIXED\\CASE.NC"), "mixed");
    EXPECT_EQ(read_served("\\NC\\.\\OLD\\..\\P1.H"), "p1");
    EXPECT_EQ(read_served("D:D.txt"), "d");
    EXPECT_EQ(read_served("\\abcdefghijk.h"), "long");  // a long name, stored in any case

    // The existing directory is found as NC in spite of "\nc", while the new last name keeps its
    // spelling.
    std::FILE* created = loc_fopen(served_, "\\nc\\New.H", "w");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    EXPECT_TRUE(exists("root/NC/New.H"));

    // Two entries that differ only in case: the name is not guessed.
    write("root/NC/twin.h", "1");
    // This needs a host file system that tells case apart. An exact spelling wins, so "twin.h"
    // reads "1"; "Twin.H" equals neither entry exactly and fits both, so it is refused.
    write("root/NC/TWIN.H", "2");
    EXPECT_EQ(read_served("\\NC\\twin.h"), "1");
    EXPECT_EQ(loc_access(served_, "\\NC\\Twin.H", kLocAccessExists), LocError::Ambiguous);
}

TEST_F(Resolver, EachDriveHasItsOwnCurrentDirectoryAndTheProcessKeepsItsOwn) {
    fs::path cwd = fs::current_path();
    EXPECT_EQ(current(), "C:\\");
    ASSERT_EQ(loc_root_change_dir(served_, "\\nc\\old"), LocError::Ok);
    EXPECT_EQ(current(), "C:\\NC\\OLD");  // as the host spells it
    ASSERT_EQ(loc_root_change_dir(served_, ".."), LocError::Ok);
    EXPECT_EQ(current(), "C:\\NC");
    EXPECT_EQ(read_served("P1.H"), "p1");
    EXPECT_EQ(read_served("..\\Mixed\\Case.Nc"), "mixed");

    // CD with another drive changes that drive's directory, not the current drive.
    fs::create_directories(path("other/SUB"));
    ASSERT_EQ(loc_root_change_dir(served_, "D:SUB"), LocError::Ok);
    EXPECT_EQ(current(), "C:\\NC");
    ASSERT_EQ(loc_root_change_drive(served_, 'd'), LocError::Ok);
    EXPECT_EQ(current(), "D:\\SUB");
    EXPECT_EQ(read_served("C:P1.H"), "p1");  // drive C's current directory is still \NC
    EXPECT_EQ(loc_root_change_drive(served_, 'Q'), LocError::BadDrive);

    // Refused changes leave the directory as it was.
    EXPECT_EQ(loc_root_change_dir(served_, "MISSING"), LocError::NotFound);
    // The path exists but is a file, hence a different reason from the missing name before it.
    EXPECT_EQ(loc_root_change_dir(served_, "\\D.TXT"), LocError::NotDirectory);
    EXPECT_EQ(current(), "D:\\SUB");
    EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(Resolver, AServedDirectoryIsListedAndSizedWithoutTheProcessDirectory) {
    ASSERT_EQ(loc_root_change_dir(served_, "\\NC"), LocError::Ok);
    // The local list is shared by the whole process, so it is emptied before the read and again
    // once the names have been copied out of its entries.
    loc_dir_free(LocDirList::Local);
    LocDirSummary summary;
    ASSERT_EQ(loc_read_dir(served_, "*.*", false, summary), LocError::Ok);
    std::string names;
    for (const DirEntry* e = loc_dir_first(LocDirList::Local); e; e = e->next) {
        names += std::string(e->name) + " ";
    }
    loc_dir_free(LocDirList::Local);
    EXPECT_EQ(names, ".. OLD P1.H ");  // the link is not listed
    // The one skipped entry is link.h.
    EXPECT_EQ(summary.skipped, 1u);
    // Drives are given by number: 0 is the current drive, and letters count from A as 1, so D is 4
    // and Z is 26.
    EXPECT_GT(loc_disk_free(served_, 0), 0u);
    EXPECT_GT(loc_disk_free(served_, 4), 0u);   // D:
    EXPECT_EQ(loc_disk_free(served_, 26), 0u);  // Z: is not served
}

TEST_F(Resolver, TheHostRootTakesTheUsersPathsAsTheyAre) {
    LocRoot& host = loc_host_root();
    // Relative to the working directory, absolute, through links, and up with "..".
    EXPECT_EQ(loc_access(host, "root\\nc\\p1.h", kLocAccessExists), LocError::Ok);
    EXPECT_EQ(loc_access(host, path("root/NC/P1.H").c_str(), kLocAccessExists), LocError::Ok);
    // The same link that a served root refuses with LocError::Link is followed here.
    EXPECT_EQ(loc_access(host, "root/escape/secret.txt", kLocAccessExists), LocError::Ok);
    // Moves the process itself, since the host root resolves relative paths from the working
    // directory. Two levels up from root/NC is the scratch directory that holds outside.
    fs::current_path(path("root/NC"));
    EXPECT_EQ(loc_access(host, "../../outside/secret.txt", kLocAccessExists), LocError::Ok);
    // No drives, and still no special files.
    EXPECT_EQ(loc_access(host, "C:\\X", kLocAccessExists), LocError::BadDrive);
    EXPECT_EQ(loc_access(host, "../fifo", kLocAccessExists), LocError::SpecialFile);
    EXPECT_EQ(loc_root_change_dir(host, "\\"), LocError::BadDrive);
}

}  // namespace
