// SPDX-License-Identifier: Apache-2.0
// Reading a local directory into the local list: long names listed whole, what is left out
// and counted, sizes and times, and the attribute tables.
#include "local/read_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>

#include "local/dir_list.h"
#include "tests/local/print_error.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = scratch::fs;

class ReadDir : public scratch::ScratchDir {
   protected:
    void SetUp() override {
        ScratchDir::SetUp();
        fs::create_directory(path("disk"));
        ASSERT_EQ(loc_root_serve(served_, 'C', path("disk").c_str()), LocError::Ok);
        loc_dir_free(LocDirList::Local);
    }
    void TearDown() override {
        loc_dir_free(LocDirList::Local);
        ScratchDir::TearDown();
    }

    // The listed names in order, after a fresh read of `pattern`.
    std::string list(const char* pattern, LocRoot& root) {
        loc_dir_free(LocDirList::Local);
        summary_ = LocDirSummary{};
        EXPECT_EQ(loc_read_dir(root, pattern, false, summary_), LocError::Ok) << pattern;
        std::string out;
        for (const DirEntry* e = loc_dir_first(LocDirList::Local); e; e = e->next) {
            out += std::string(e->name) + " ";
        }
        return out;
    }
    std::string list(const char* pattern) { return list(pattern, served_); }

    const DirEntry* find(const char* name) {
        for (const DirEntry* e = loc_dir_first(LocDirList::Local); e; e = e->next) {
            if (std::strcmp(e->name, name) == 0) return e;
        }
        return nullptr;
    }

    LocRoot served_;
    LocDirSummary summary_;
};

TEST_F(ReadDir, LongNamesAreListedWholeAndTheirDirectoriesNot) {
    write("disk/ABCDEFGH.$$D/IJK.H", "12345");
    write("disk/EMPTYDIR.$$D/X.NC", "");  // nothing in it matches *.H
    write("disk/SECONDLO.$$D/NG.H", "123");
    write("disk/PLAIN.H", "1");
    fs::create_directory(path("disk/SUB"));
    EXPECT_EQ(list("*.*"), "SUB ABCDEFGHIJK.H EMPTYDIRX.NC PLAIN.H SECONDLONG.H ");
    EXPECT_EQ(summary_.count, 5u);
    EXPECT_EQ(summary_.total, 9u);  // the directory adds nothing
    EXPECT_EQ(summary_.skipped, 0u);
    EXPECT_EQ(find("SUB")->size, 0u);
    EXPECT_EQ(find("SUB")->attributes, kLocAttrDirectory);
    EXPECT_EQ(find("ABCDEFGHIJK.H")->size, 5u);

    // A long-name directory without a match does not stop the next one.
    EXPECT_EQ(list("*.H"), "ABCDEFGHIJK.H PLAIN.H SECONDLONG.H ");
    EXPECT_EQ(summary_.count, 3u);

    // The pattern is matched against the names inside the long-name directory.
    EXPECT_EQ(list("ABC*.*"), "");
    EXPECT_EQ(list("I*.H"), "ABCDEFGHIJK.H ");
}

TEST_F(ReadDir, OnlyTrueLongNameDirectoriesAreTakenApart) {
    // Names that merely contain ".$$D" are ordinary directories.
    for (const char* name : {"NOTES.$$D.OLD", "XABCDEFGH.$$D", "AB.CDEFG.$$D"}) {
        write(std::string("disk/") + name + "/FILE.H", "");
    }
    EXPECT_EQ(list("*"), "AB.CDEFG.$$D NOTES.$$D.OLD XABCDEFGH.$$D ");
}

TEST_F(ReadDir, DotDotIsListedBelowTheTopOnly) {
    write("disk/SUB/A.H", "");
    EXPECT_EQ(list("*.*"), "SUB ");
    ASSERT_EQ(loc_root_change_dir(served_, "SUB"), LocError::Ok);
    EXPECT_EQ(list("*.*"), ".. A.H ");
    EXPECT_EQ(summary_.count, 2u);
    EXPECT_EQ(list("\\*.*"), "SUB ");         // a directory in the pattern
    EXPECT_EQ(list("C:\\SUB\\"), ".. A.H ");  // an empty name pattern is all names
    loc_dir_free(LocDirList::Local);
    EXPECT_EQ(loc_read_dir(served_, "\\NONE\\*.*", false, summary_), LocError::NotFound);
    EXPECT_EQ(loc_read_dir(served_, "\\SUB\\A.H\\*.*", false, summary_), LocError::NotDirectory);
}

TEST_F(ReadDir, WhatCannotBeListedIsLeftOutAndCounted) {
    write("disk/OK.H", "");
    write("disk/.hidden", "");                               // left out, not counted
    write("disk/" + std::string(21, 'N'), "");               // too long for an entry: never cut
    write("disk/" + std::string(20, 'M'), "");               // exactly 20 fits
    write("disk/LONGNAME.$$D/" + std::string(13, 'T'), "");  // 21 with its stem
    fs::create_directories(path("disk/LONGNAME.$$D/SUBDIR"));
    fs::create_symlink("OK.H", path("disk/LINK.H"));
    ASSERT_EQ(mkfifo(path("disk/FIFO").c_str(), 0600), 0);
    EXPECT_EQ(list("*"), std::string(20, 'M') + " OK.H ");
    EXPECT_EQ(summary_.skipped, 5u);
}

TEST_F(ReadDir, SizesTimesAndAttributes) {
    write("disk/HUGE.DAT", "");
    fs::resize_file(path("disk/HUGE.DAT"), 5ull << 30);  // sparse, 5 GiB
    write("disk/HUGE2.DAT", "");
    fs::resize_file(path("disk/HUGE2.DAT"), 1ull << 31);
    write("disk/RO.H", "ro");
    make_read_only("disk/RO.H");
    // 2024-01-15 03:04:05 UTC
    auto stamp = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1705287845)));
    fs::last_write_time(path("disk/RO.H"), stamp);

    list("*.*");
    EXPECT_EQ(find("HUGE.DAT")->size, UINT32_MAX);  // saturated, not wrapped to 1 GiB
    EXPECT_EQ(summary_.total, UINT32_MAX);
    const DirEntry* ro = find("RO.H");
    EXPECT_EQ(ro->attributes, kLocAttrReadOnly);
    EXPECT_EQ(ro->date, (44 << 9) | (1 << 5) | 15);
    EXPECT_EQ(ro->time, (3 << 11) | (4 << 5) | 2);
    EXPECT_EQ(find("HUGE2.DAT")->attributes, 0u);
}

TEST_F(ReadDir, TheHostRootReadsByPathAndKeepsTheWorkingDirectory) {
    write("disk/SUB/ABCDEFGH.$$D/IJK.H", "");
    fs::path cwd = fs::current_path();
    EXPECT_EQ(list("disk\\sub\\*.h", loc_host_root()), ".. ABCDEFGHIJK.H ");
    EXPECT_EQ(fs::current_path(), cwd);
}

TEST(DirInfo, TablesDescribeTheLocalFileSystem) {
    std::memset(dir_attr_names, 'x', sizeof dir_attr_names);
    std::memset(dir_info, 0xEE, sizeof dir_info);
    loc_dir_info_init();
    const char* names[] = {"R", "H", "S", "VOL", "D", "A"};
    for (std::size_t slot = 0; slot < kLocAttrNameSlots; ++slot) {
        char expected[kLocAttrNameSize] = {};
        if (slot < 6) std::memcpy(expected, names[slot], std::strlen(names[slot]));
        EXPECT_EQ(std::memcmp(dir_attr_names[slot], expected, kLocAttrNameSize), 0) << slot;
    }
    const std::uint8_t info[kLocDirInfoSize] = {35, 9, 1, 0, 16, 1};
    EXPECT_EQ(std::memcmp(dir_info, info, sizeof info), 0);
}

}  // namespace
