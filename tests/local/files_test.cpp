// SPDX-License-Identifier: Apache-2.0
// Local file operations by name: long names and their ".$$D" directories, the refusals DOS
// makes (read-only files, existing targets) also for a privileged process, and writes that
// never leave a partial file or lose the file that was there.
#include "local/files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "local/root.h"
#include "platform/restore.h"
#include "tests/local/print_error.h"
#include "tests/support/child_exit.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = scratch::fs;

class Files : public scratch::ScratchDir {
   protected:
    LocRoot& host = loc_host_root();

    // Writes through a stream of loc_fopen.
    bool put(const char* name, const char* mode, const std::string& content,
             LocError* why = nullptr) {
        std::FILE* file = loc_fopen(host, name, mode, why);
        if (!file) return false;
        std::fputs(content.c_str(), file);
        return std::fclose(file) == 0;
    }

    // Names in the scratch directory, hidden ones included.
    std::string listing(const std::string& relative = "") {
        std::string out;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path(relative))) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        for (const auto& n : names) out += n + " ";
        return out;
    }
};

// Makes writes beyond `bytes` fail for as long as it lives, as a full disk would.
class FileSizeLimit {
   public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

   private:
    rlimit old_ = {};
    sighandler_t old_handler_ = nullptr;
};

TEST_F(Files, LongNamesLiveInTheirDirectoryUntilTheLastFileGoes) {
    ASSERT_TRUE(put("ABCDEFGHIJK.H", "w", "one"));
    ASSERT_TRUE(put("abcdefghXY", "w", "two"));  // the same directory, in any case
    EXPECT_EQ(listing(), "ABCDEFGH.$$D ");
    EXPECT_EQ(read("ABCDEFGH.$$D/IJK.H"), "one");
    EXPECT_EQ(read("ABCDEFGH.$$D/XY"), "two");
    EXPECT_EQ(loc_access(host, "ABCDEFGHIJK.H", kLocAccessWrite), LocError::Ok);

    DirRecord info;
    ASSERT_EQ(loc_file_info(host, "abcdefghijk.h", info), LocError::Ok);
    EXPECT_STREQ(info.name, "ABCDEFGHIJK.H");  // the whole name, as stored
    EXPECT_EQ(info.size, 3u);

    EXPECT_EQ(loc_delete(host, "ABCDEFGHIJK.H"), LocError::Ok);
    EXPECT_EQ(listing(), "ABCDEFGH.$$D ");  // one file left in it
    EXPECT_EQ(loc_delete(host, "ABCDEFGHXY"), LocError::Ok);
    EXPECT_EQ(listing(), "");
    EXPECT_EQ(loc_delete(host, "ABCDEFGHXY"), LocError::NotFound);
}

TEST_F(Files, ReadingAMissingLongNameCreatesNothing) {
    LocError why = LocError::Ok;
    EXPECT_EQ(loc_fopen(host, "LONGNAME12.H", "r", &why), nullptr);
    EXPECT_EQ(why, LocError::NotFound);
    EXPECT_EQ(loc_fopen(host, "LONGNAME12.H", "r+", &why), nullptr);
    EXPECT_EQ(loc_open(host, "LONGNAME12.H", kLocOpenReadWrite, kLocPermitWrite, &why), nullptr);
    EXPECT_EQ(loc_access(host, "LONGNAME12.H", kLocAccessExists), LocError::NotFound);
    EXPECT_EQ(loc_chmod(host, "LONGNAME12.H", kLocPermitRead), LocError::NotFound);
    EXPECT_EQ(listing(), "");
    // A writing open that fails takes its new directory away again.
    write("SUB/x", "");
    EXPECT_EQ(loc_fopen(host, "SUB/x/LONGNAME12.H", "w", &why), nullptr);
    EXPECT_EQ(why, LocError::NotDirectory);
    EXPECT_EQ(loc_fopen(host, "NOSUCHDIR/LONGNAME12.H", "w", &why), nullptr);
    EXPECT_EQ(why, LocError::NotFound);
    EXPECT_EQ(listing(), "SUB ");
}

TEST_F(Files, ReadOnlyFilesAreKeptWhateverThePrivileges) {
    // The tests may run as root, which the host lets write anything: the owner-write bit is
    // what counts.
    write("KEEP.H", "keep");
    write("KEEPLONGNAME.H", "");
    write("KEEPLONG.$$D/NAME.H", "keep long");
    make_read_only("KEEP.H");
    make_read_only("KEEPLONG.$$D/NAME.H");
    auto before = picture();
    for (const char* name : {"KEEP.H", "KEEPLONGNAME.H"}) {
        SCOPED_TRACE(name);
        LocError why = LocError::Ok;
        EXPECT_EQ(loc_delete(host, name), LocError::ReadOnly);
        EXPECT_FALSE(put(name, "w", "x", &why));
        EXPECT_EQ(why, LocError::ReadOnly);
        EXPECT_FALSE(put(name, "a", "x", &why));
        EXPECT_FALSE(put(name, "r+", "x", &why));
        EXPECT_EQ(why, LocError::ReadOnly);
        EXPECT_EQ(loc_open(host, name, kLocOpenWrite | kLocOpenTruncate, kLocPermitWrite, &why),
                  nullptr);
        EXPECT_EQ(loc_access(host, name, kLocAccessWrite), LocError::ReadOnly);
        EXPECT_EQ(loc_access(host, name, kLocAccessExists), LocError::Ok);
        LocNewFile file;
        EXPECT_EQ(loc_new_file_open(host, name, true, file), LocError::ReadOnly);
        DirRecord info;
        ASSERT_EQ(loc_file_info(host, name, info), LocError::Ok);
        EXPECT_EQ(info.attributes, kLocAttrReadOnly);
    }
    EXPECT_EQ(picture(), before);

    // Made writable again, it can go.
    ASSERT_EQ(loc_chmod(host, "KEEPLONGNAME.H", kLocPermitRead | kLocPermitWrite), LocError::Ok);
    EXPECT_EQ(loc_delete(host, "KEEPLONGNAME.H"), LocError::Ok);
    ASSERT_EQ(loc_chmod(host, "KEEP.H", kLocPermitRead | kLocPermitWrite), LocError::Ok);
    ASSERT_EQ(loc_chmod(host, "KEEP.H", kLocPermitRead), LocError::Ok);
    EXPECT_EQ(loc_delete(host, "KEEP.H"), LocError::ReadOnly);
    fs::create_directory(path("DIR"));
    EXPECT_EQ(loc_chmod(host, "DIR", kLocPermitRead), LocError::IsDirectory);
}

TEST_F(Files, RenameNeverReplacesATarget) {
    write("A.H", "a");
    write("B.H", "b");
    write("TARGETLO.$$D/NG.H", "long target");
    write("SOURCELO.$$D/NG.H", "long source");
    auto before = picture();
    const char* refused[][2] = {
        {"A.H", "B.H"},                    // plain onto plain
        {"A.H", "TARGETLONG.H"},           // plain onto a long name
        {"SOURCELONG.H", "B.H"},           // long onto plain
        {"SOURCELONG.H", "targetlong.h"},  // long onto long, in another case
    };
    for (const auto& names : refused) {
        EXPECT_EQ(loc_rename(host, names[0], names[1]), LocError::Exists) << names[1];
    }
    EXPECT_EQ(loc_rename(host, "MISSING.H", "NEWLONGNAME.H"), LocError::NotFound);
    EXPECT_EQ(picture(), before);  // also: no ".$$D" directory was left behind
}

TEST_F(Files, RenameMovesTheFileItselfAndTidiesLongNameDirectories) {
    write("SOURCELO.$$D/NG.H", "long source");
    make_read_only("SOURCELO.$$D/NG.H");  // DOS renames read-only files too
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(path("SOURCELO.$$D/NG.H"), old_time);

    ASSERT_EQ(loc_rename(host, "SOURCELONG.H", "PLAIN.H"), LocError::Ok);
    EXPECT_EQ(listing(), "PLAIN.H ");  // the emptied directory is gone
    EXPECT_EQ(read("PLAIN.H"), "long source");
    EXPECT_EQ(fs::last_write_time(path("PLAIN.H")), old_time);  // not a fresh copy
    EXPECT_EQ(loc_access(host, "PLAIN.H", kLocAccessWrite), LocError::ReadOnly);

    ASSERT_EQ(loc_rename(host, "PLAIN.H", "ANOTHERLONG.NC"), LocError::Ok);
    EXPECT_EQ(read("ANOTHERL.$$D/ONG.NC"), "long source");
    EXPECT_EQ(listing(), "ANOTHERL.$$D ");
}

TEST_F(Files, CopyLeavesExistingTargetsAlone) {
    write("SRC.H", "source");
    write("WRITABLE.H", "writable");
    write("LOCKED.H", "locked");
    make_read_only("LOCKED.H");
    fs::create_directory(path("DIR"));
    auto before = picture();
    struct Case {
        const char* source;
        const char* target;
        int result;
    } cases[] = {
        {"SRC.H", "WRITABLE.H", kLocCopyTargetExists},
        {"SRC.H", "writable.h", kLocCopyTargetExists},
        {"SRC.H", "LOCKED.H", kLocCopyCannotOpen},
        {"SRC.H", "DIR", kLocCopyCannotOpen},
        {"MISSING.H", "NEW.H", kLocCopyCannotOpen},
        {"DIR", "NEW.H", kLocCopyCannotOpen},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loc_copy(host, c.source, c.target), c.result) << c.source << " " << c.target;
    }
    EXPECT_EQ(picture(), before);

    ASSERT_EQ(loc_copy(host, "src.h", "COPYOFSOURCE.H"), kLocCopyDone);
    EXPECT_EQ(read("COPYOFSO.$$D/URCE.H"), "source");
    ASSERT_EQ(loc_copy_file(host, "COPYOFSO.$$D\\URCE.H", "PLAIN.H"), kLocCopyDone);
    EXPECT_EQ(read("PLAIN.H"), "source");
    EXPECT_EQ(read("SRC.H"), "source");
}

TEST_F(Files, AFailedCopyLeavesNoFileBehind) {
    write("BIG.H", std::string(100000, 'x'));
    {
        FileSizeLimit full(10000);
        EXPECT_EQ(loc_copy(host, "BIG.H", "BIGCOPYLONG.H"), kLocCopyWriteFailed);
        EXPECT_EQ(loc_copy(host, "BIG.H", "BIGCOPY.H"), kLocCopyWriteFailed);
    }
    EXPECT_EQ(listing(), "BIG.H ");  // no partial copy, no hidden file, no ".$$D" directory
}

TEST_F(Files, ANewFileAppearsOnlyWhenComplete) {
    write("DATA.H", "old");
    LocNewFile file;
    EXPECT_EQ(loc_new_file_open(host, "DATA.H", false, file), LocError::Exists);
    ASSERT_EQ(loc_new_file_open(host, "DATA.H", true, file), LocError::Ok);
    std::fputs("new", file.stream);
    EXPECT_EQ(read("DATA.H"), "old");  // still the old one while it is written
    ASSERT_EQ(loc_new_file_commit(file), LocError::Ok);
    EXPECT_EQ(read("DATA.H"), "new");
    EXPECT_EQ(listing(), "DATA.H ");

    // Dropped, or failed on the way to the disk: the old file stays and nothing else does.
    ASSERT_EQ(loc_new_file_open(host, "DATA.H", true, file), LocError::Ok);
    std::fputs("dropped", file.stream);
    loc_new_file_discard(file);
    loc_new_file_discard(file);  // twice is harmless
    ASSERT_EQ(loc_new_file_open(host, "DATA.H", true, file), LocError::Ok);
    std::fputs(std::string(100000, 'x').c_str(), file.stream);
    {
        FileSizeLimit full(10000);
        EXPECT_EQ(loc_new_file_commit(file), LocError::WriteFailed);
    }
    EXPECT_EQ(read("DATA.H"), "new");
    EXPECT_EQ(listing(), "DATA.H ");

    // A long name, and a file of the same name that turns up while it is written.
    ASSERT_EQ(loc_new_file_open(host, "RACINGLONGNAME.H", false, file), LocError::Ok);
    write("RACINGLO.$$D/NGNAME.H", "first");
    EXPECT_EQ(loc_new_file_commit(file), LocError::Exists);
    EXPECT_EQ(read("RACINGLO.$$D/NGNAME.H"), "first");
    EXPECT_EQ(listing("RACINGLO.$$D"), "NGNAME.H ");
}

// A program ended by a signal while it writes a new file leaves the old file as it was and no
// hidden file beside it.
TEST_F(Files, ANewFileBeingWrittenGoesWhenTheProgramEndsOnASignal) {
    write("DATA.H", "old");
    // The handler ends the program with 3; 1 would be a file that could not be started.
    int code = child_exit_code([&] {
        plat_restore_install_signals(3);
        LocNewFile file;
        if (loc_new_file_open(host, "DATA.H", true, file) != LocError::Ok) _exit(1);
        std::fputs(std::string(100000, 'x').c_str(), file.stream);
        raise(SIGTERM);
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(read("DATA.H"), "old");
    EXPECT_EQ(listing(), "DATA.H ");
}

TEST_F(Files, OpenByFlags) {
    write("THERE.H", "x");
    LocError why = LocError::Ok;
    EXPECT_EQ(loc_open(host, "THERE.H", kLocOpenWrite | kLocOpenCreate | kLocOpenExclusive,
                       kLocPermitWrite, &why),
              nullptr);
    EXPECT_EQ(why, LocError::Exists);
    EXPECT_EQ(loc_open(host, "THERE.H", 3, kLocPermitWrite, &why), nullptr);
    EXPECT_EQ(why, LocError::BadName);

    std::FILE* file =
        loc_open(host, "NEWLONGNAME.H", kLocOpenWrite | kLocOpenCreate, kLocPermitRead, &why);
    ASSERT_NE(file, nullptr);
    std::fputs("made read-only", file);
    std::fclose(file);
    EXPECT_EQ(read("NEWLONGN.$$D/AME.H"), "made read-only");
    EXPECT_EQ(loc_access(host, "NEWLONGNAME.H", kLocAccessWrite), LocError::ReadOnly);

    file = loc_open(host, "THERE.H", kLocOpenWrite | kLocOpenAppend, kLocPermitWrite, &why);
    ASSERT_NE(file, nullptr);
    std::fputs("y", file);
    std::fclose(file);
    EXPECT_EQ(read("THERE.H"), "xy");
}

TEST_F(Files, ANameWithAFinalSeparatorNamesNoFile) {
    write("SRC.H", "source");
    LocError why = LocError::Ok;
    EXPECT_EQ(loc_fopen(host, "NEW.H\\", "w", &why), nullptr);
    EXPECT_EQ(why, LocError::IsDirectory);
    LocNewFile file;
    EXPECT_EQ(loc_new_file_open(host, "NEW.H/", false, file), LocError::IsDirectory);
    EXPECT_EQ(loc_copy(host, "SRC.H", "NEW.H\\"), kLocCopyCannotOpen);
    EXPECT_EQ(loc_rename(host, "SRC.H", "NEW.H\\"), LocError::NotDirectory);
    EXPECT_EQ(loc_access(host, "SRC.H\\", kLocAccessExists), LocError::NotDirectory);
    EXPECT_EQ(listing(), "SRC.H ");
    EXPECT_EQ(loc_make_dir(host, "NEW\\"), LocError::Ok);
    EXPECT_EQ(loc_rename(host, "NEW", "MOVED/"), LocError::Ok);
    EXPECT_EQ(listing(), "MOVED SRC.H ");
}

TEST_F(Files, DirectoriesAreMadeAndRemovedByName) {
    write("FULL/x", "");
    write("A.H", "");
    struct Case {
        const char* path;
        LocError make;
        LocError remove;
    } cases[] = {
        {"NEW", LocError::Ok, LocError::Ok},
        {"full", LocError::Exists, LocError::NotEmpty},
        {"A.H", LocError::Exists, LocError::NotDirectory},
        {"MISSING\\SUB", LocError::NotFound, LocError::NotFound},
        {"/", LocError::Exists, LocError::BadName},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loc_make_dir(host, c.path), c.make) << c.path;
        EXPECT_EQ(loc_remove_dir(host, c.path), c.remove) << c.path;
    }
    EXPECT_EQ(listing(), "A.H FULL ");
    EXPECT_EQ(loc_make_parent_dir(host, "NOSEPARATOR"), LocError::BadName);
    EXPECT_EQ(loc_make_parent_dir(host, "FULL\\x"), LocError::Exists);

    DirRecord info;
    ASSERT_EQ(loc_file_info(host, "full", info), LocError::Ok);
    EXPECT_STREQ(info.name, "FULL");
    EXPECT_EQ(info.attributes, kLocAttrDirectory);
    EXPECT_EQ(info.size, 0u);
}

}  // namespace
