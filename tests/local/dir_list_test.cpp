// SPDX-License-Identifier: Apache-2.0
// The two sorted directory lists: display order by class, name and extension, the time
// conversion on the way in and out, and the walk.
#include "local/dir_list.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/time_zone.h"

namespace {

class DirLists : public ::testing::Test {
   protected:
    void SetUp() override {
        loc_dir_free(LocDirList::Local);
        loc_dir_free(LocDirList::Remote);
    }
    void TearDown() override {
        loc_dir_free(LocDirList::Local);
        loc_dir_free(LocDirList::Remote);
    }

    ScopedTimeZone utc_{"UTC0"};

    static void insert(LocDirList list, const char* name, std::uint32_t attributes, bool by_ext,
                       std::uint32_t size = 0) {
        DirRecord record;
        std::strcpy(record.name, name);
        record.attributes = attributes;
        record.size = size;
        ASSERT_EQ(loc_dir_insert(record, list, by_ext), kLocDirInserted);
    }

    // The names in list order, checked against the back links on the way.
    static std::vector<std::string> names(LocDirList list) {
        std::vector<std::string> out;
        const DirEntry* before = nullptr;
        for (const DirEntry* e = loc_dir_first(list); e; e = e->next) {
            EXPECT_EQ(e->prev, before) << e->name;
            EXPECT_EQ(e->mark, 0);
            out.emplace_back(e->name);
            before = e;
        }
        return out;
    }
};

using Names = std::vector<std::string>;

TEST_F(DirLists, LocalListPutsDirectoriesFirstThenNames) {
    insert(LocDirList::Local, "B.H", 0, false);
    insert(LocDirList::Local, "A", kLocAttrDirectory, false);
    insert(LocDirList::Local, "C.I", kLocAttrReadOnly, false);
    insert(LocDirList::Local, "..", kLocAttrDirectory, false);
    insert(LocDirList::Local, ".", kLocAttrDirectory, false);  // never listed
    insert(LocDirList::Local, "a.h", 0, false);                // lower case sorts after
    EXPECT_EQ(names(LocDirList::Local), (Names{"..", "A", "B.H", "C.I", "a.h"}));
}

TEST_F(DirLists, ExtensionOrderSortsFilesByExtensionThenName) {
    insert(LocDirList::Local, "X.I", 0, true);
    insert(LocDirList::Local, "Y.H", 0, true);
    insert(LocDirList::Local, "SUB", kLocAttrDirectory, true);
    insert(LocDirList::Local, "A.I", 0, true);
    insert(LocDirList::Local, "NOEXT", 0, true);  // an empty extension sorts first
    EXPECT_EQ(names(LocDirList::Local), (Names{"SUB", "NOEXT", "Y.H", "A.I", "X.I"}));
}

TEST_F(DirLists, EqualNamesGoBeforeEqualKeysAfter) {
    insert(LocDirList::Remote, "A.H", 0, false, 1);
    insert(LocDirList::Remote, "A.H", 0, false, 2);
    const DirEntry* first = loc_dir_first(LocDirList::Remote);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size, 2u);  // in name order the newer goes first

    loc_dir_free(LocDirList::Remote);
    insert(LocDirList::Remote, "A.H", 0, true, 1);
    insert(LocDirList::Remote, "A.H", 0, true, 2);
    first = loc_dir_first(LocDirList::Remote);
    EXPECT_EQ(first->size, 1u);  // in extension order after it
}

TEST_F(DirLists, RemoteListHasNoGroups) {
    // Not even a directory bit, nor the high bit that a shift by the "no class" bit number
    // would reach, makes an entry go first.
    insert(LocDirList::Remote, "Z", 0x80000000u | kLocAttrDirectory, false);
    insert(LocDirList::Remote, "B", kLocAttrDirectory, false);
    insert(LocDirList::Remote, "A.H", 0, false);
    insert(LocDirList::Remote, "C", 0xFFFFFFFFu, false);
    EXPECT_EQ(names(LocDirList::Remote), (Names{"A.H", "B", "C", "Z"}));
}

TEST_F(DirLists, RemoteTimesBecomeDosWordsAndComeBackFromTheLocalWalk) {
    DirTimeRecord record;
    std::strcpy(record.name, "P1.NC");
    record.size = 10;
    record.time = 1705287845;  // 2024-01-15 03:04:05, an odd second
    record.attributes = 7;
    ASSERT_EQ(loc_dir_add_remote(record, false), kLocDirInserted);
    std::strcpy(record.name, "P0.NC");
    record.time = 0;
    ASSERT_EQ(loc_dir_add_remote(record, false), kLocDirInserted);

    const DirEntry* e = loc_dir_first(LocDirList::Remote);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "P0.NC");
    EXPECT_EQ(e->date, 0);
    EXPECT_EQ(e->time, 0);
    ASSERT_NE(e->next, nullptr);
    e = e->next;
    EXPECT_EQ(e->date, (44 << 9) | (1 << 5) | 15);
    EXPECT_EQ(e->time, (3 << 11) | (4 << 5) | 2);  // 05 seconds kept as 04
    EXPECT_EQ(e->attributes, 7u);

    // The local walk gives DOS words back as 32-bit times.
    DirRecord local;
    std::strcpy(local.name, "P1.NC");
    local.date = e->date;
    local.time = e->time;
    ASSERT_EQ(loc_dir_insert(local, LocDirList::Local, false), kLocDirInserted);
    std::strcpy(local.name, "P2.NC");
    local.date = local.time = 0;
    ASSERT_EQ(loc_dir_insert(local, LocDirList::Local, false), kLocDirInserted);

    DirTimeRecord out;
    ASSERT_EQ(loc_dir_next(true, out), 0);
    EXPECT_STREQ(out.name, "P1.NC");
    EXPECT_EQ(out.time, 1705287844u);
    ASSERT_EQ(loc_dir_next(false, out), 0);
    EXPECT_STREQ(out.name, "P2.NC");
    EXPECT_EQ(out.time, 0u);  // no date is no time
    EXPECT_EQ(loc_dir_next(false, out), 1);
    EXPECT_STREQ(out.name, "P2.NC");  // untouched at the end
    ASSERT_EQ(loc_dir_next(true, out), 0);
    EXPECT_STREQ(out.name, "P1.NC");

    // Released, the list is empty even to a restarted walk, and a walk that was under way
    // does not go on.
    loc_dir_free(LocDirList::Local);
    EXPECT_EQ(loc_dir_next(false, out), 1);
    EXPECT_EQ(loc_dir_next(true, out), 1);
    EXPECT_EQ(loc_dir_first(LocDirList::Local), nullptr);
}

TEST_F(DirLists, NamesAreTakenUpToTwentyCharacters) {
    DirRecord record;
    std::memset(record.name, 'N', sizeof record.name);  // no terminating zero
    ASSERT_EQ(loc_dir_insert(record, LocDirList::Remote, false), kLocDirInserted);
    EXPECT_EQ(std::string(loc_dir_first(LocDirList::Remote)->name), std::string(20, 'N'));
}

}  // namespace
