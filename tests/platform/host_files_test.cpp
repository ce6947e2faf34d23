// SPDX-License-Identifier: Apache-2.0
// Host files through directory handles: renames that never replace, opens that refuse links
// and special files without blocking on them, closes that report a failed write, and the DOS
// name lookup.
#include "platform/host_files.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/dos_path.h"
#include "tests/support/scratch_dir.h"

namespace fs = scratch::fs;

namespace {

// The tests call the functions through handle_ and prepare and check the files by path under
// base_, so a result is confirmed by a route other than the one tested.
class HostFiles : public scratch::ScratchDir {
   protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // A failed ASSERT in SetUp keeps the test body from running, so no test works with an
        // unopened handle.
        ASSERT_EQ(plat_dir_open(base_.c_str(), handle_), 0);
    }

    PlatDir handle_;
};

TEST_F(HostFiles, RenamesNeverReplaceATarget) {
    using Rename = int (*)(const PlatDir&, const char*, const PlatDir&, const char*);
    // Both ways of renaming must keep the same contract: 0 on success, otherwise the errno value
    // itself as the result.
    for (Rename rename : {Rename(plat_rename_at), Rename(plat_rename_by_link)}) {
        write("old", "old data");
        write("taken", "keep me");
        EXPECT_EQ(rename(handle_, "old", handle_, "taken"), EEXIST);
        EXPECT_EQ(read("old"), "old data");
        EXPECT_EQ(read("taken"), "keep me");

        EXPECT_EQ(rename(handle_, "old", handle_, "new"), 0);
        // The old name must be gone too; a new link alone would leave the data under both names.
        EXPECT_FALSE(fs::exists(base_ / "old"));
        EXPECT_EQ(read("new"), "old data");
        // The second round needs the same start: a leftover "new" would make its successful rename
        // fail with EEXIST.
        fs::remove(base_ / "new");
        fs::remove(base_ / "taken");
    }
}

TEST_F(HostFiles, OpenTakesRegularFilesOnly) {
    write("file", "x");
    fs::create_directory(base_ / "sub");
    fs::create_symlink(base_ / "file", base_ / "link");
    ASSERT_EQ(mkfifo((base_ / "fifo").c_str(), 0600), 0);

    // In this test the name read means the open mode and hides the fixture's read() helper.
    PlatOpenMode read;
    read.read = true;
    PlatOpenMode write_new;
    write_new.write = write_new.create = true;
    struct Case {
        const char* name;
        const PlatOpenMode& mode;
        bool follow;
        int error;
    } cases[] = {
        {"fifo", read, false, ENXIO},  // a FIFO without a writer would block a plain open
        {"fifo", write_new, false, ENXIO}, {"sub", read, false, EISDIR},
        {"link", read, false, ELOOP},      {"link", read, true, 0},
        {"file", read, false, 0},
    };
    for (const Case& c : cases) {
        // No errno value is -1, so the check also proves that error is set to 0 on success.
        int error = -1;
        std::FILE* stream = plat_open_at(handle_, c.name, c.mode, c.follow, error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(stream != nullptr, c.error == 0) << c.name;
        if (stream) std::fclose(stream);
    }
}

// The new text is shorter than the old on purpose: without truncation, "new" over "old data" would
// leave "new data". Create is not set, so the file has to exist already.
TEST_F(HostFiles, TruncateEmptiesAnExistingFile) {
    write("file", "old data");
    PlatOpenMode replace;
    replace.write = replace.truncate = true;
    int error = -1;
    std::FILE* stream = plat_open_at(handle_, "file", replace, false, error);
    ASSERT_NE(stream, nullptr);
    std::fputs("new", stream);
    // The text may still sit in the stream's buffer, so the file is read back only after the
    // close.
    EXPECT_EQ(plat_close_written(stream, true), 0);
    EXPECT_EQ(read("file"), "new");
}

// On Linux each write to /dev/full fails with ENOSPC. The short text fits in the stream's buffer,
// so the failure first appears when the close flushes it.
TEST_F(HostFiles, CloseReportsAFailedWrite) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::fputs("no room for this", full);
    EXPECT_EQ(plat_close_written(full, false), ENOSPC);
}

TEST_F(HostFiles, OwnerWriteIsSetAndClearedAlone) {
    write("file", "x");
    fs::permissions(base_ / "file", fs::perms(0644));
    ASSERT_EQ(plat_set_owner_write_at(handle_, "file", false, false), 0);
    // Only the owner's write bit, 0200, may change: 0644 becomes 0444, and setting it again
    // restores 0644.
    EXPECT_EQ(static_cast<int>(fs::status(base_ / "file").permissions()), 0444);
    PlatFileInfo info;
    ASSERT_EQ(plat_file_info_at(handle_, "file", false, info), 0);
    EXPECT_FALSE(info.owner_write);
    ASSERT_EQ(plat_set_owner_write_at(handle_, "file", true, false), 0);
    EXPECT_EQ(static_cast<int>(fs::status(base_ / "file").permissions()), 0644);

    fs::create_symlink(base_ / "file", base_ / "link");
    // With the last argument false a link is refused. The mode check after it shows that the
    // link's target was not changed either.
    EXPECT_EQ(plat_set_owner_write_at(handle_, "link", false, false), ELOOP);
    EXPECT_EQ(static_cast<int>(fs::status(base_ / "file").permissions()), 0644);
}

// The lookup prefers an exact name, then a single match without regard to case. "A.h" fits both
// "a.h" and "A.H" but equals neither, so it is ambiguous. The scratch directory must be on a
// case-sensitive file system, or those two would be one file.
TEST_F(HostFiles, DosNamesAreFoundWithoutRegardToCaseButNotGuessed) {
    write("Prog.NC", "");
    write("a.h", "");
    write("A.H", "");
    struct Case {
        const char* name;
        PlatDosMatch match;
        const char* host_name;
    } cases[] = {
        {"PROG.NC", PlatDosMatch::Found, "Prog.NC"}, {"Prog.NC", PlatDosMatch::Found, "Prog.NC"},
        {"a.h", PlatDosMatch::Found, "a.h"},  // the exact name wins
        {"A.h", PlatDosMatch::Ambiguous, "A.h"},     {"NEW.H", PlatDosMatch::Missing, "NEW.H"},
    };
    for (const Case& c : cases) {
        std::string host_name;
        int error = -1;
        EXPECT_EQ(plat_dos_find(handle_, c.name, host_name, error), c.match) << c.name;
        // When nothing is chosen, the name comes back as it was given: "NEW.H" stays "NEW.H".
        EXPECT_EQ(host_name, c.host_name);
        // Missing and Ambiguous are ordinary answers, so error is 0 for them as well.
        EXPECT_EQ(error, 0);
    }
}

}  // namespace
