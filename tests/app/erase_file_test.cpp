// SPDX-License-Identifier: Apache-2.0
// The erase command file reader.
#include "app/erase_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "link/errors.h"
#include "testkit/scratch_directory.h"
#include "tests/app/usage_example.h"
#include "tests/support/failing_stream.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    char state;
    std::vector<std::string> display;
};

class EraseFile : public ::testing::Test {
   protected:
    // Each test runs in a scratch directory of its own, so command file names stay short.
    void SetUp() override {
        scratch_ = std::make_unique<ScratchDirectory>("erase_file");
        dir_ = scratch_->path();
        old_dir_ = fs::current_path();
        fs::current_path(dir_);
        app_reset_command_line();
        app_reset_entry();
    }
    void TearDown() override {
        app_reset_entry();
        fs::current_path(old_dir_);
        scratch_.reset();
    }

    // Writes `content` as the file `name` in the scratch directory and names it on the
    // command line.
    void use_file(const std::string& content, const std::string& name = "list.era") {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        set_argument(name);
    }
    void set_argument(const std::string& argument) {
        std::vector<const char*> argv{"veldwipe", argument.c_str()};
        ASSERT_TRUE(app_parse_command_line(2, argv.data()));
    }

    static Entry current() {
        Entry e{app_entry.file_name, app_entry.switch_state, {}};
        for (const auto& slot : app_entry.display_lines) {
            if (slot[0]) e.display.emplace_back(slot);
        }
        return e;
    }

    // Reads every entry to the end; the result that ended the reading is in `last`.
    std::vector<Entry> read_all(std::uint16_t& last) {
        std::vector<Entry> entries;
        int mode = kAppEntryOpen;
        while ((last = app_next_entry(mode)) == 0) {
            entries.push_back(current());
            mode = kAppEntryNext;
        }
        return entries;
    }
    std::vector<Entry> read_all() {
        std::uint16_t last = 0;
        auto entries = read_all(last);
        EXPECT_EQ(last, entries.empty() ? kAppBadCommandFile : kAppEndOfFile);
        return entries;
    }

    std::unique_ptr<ScratchDirectory> scratch_;
    fs::path dir_;
    fs::path old_dir_;
};

void expect_entry(const Entry& e, const std::string& name, char state,
                  const std::vector<std::string>& display = {}) {
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.state, state) << name;
    EXPECT_EQ(e.display, display) << name;
}

TEST_F(EraseFile, UsageExampleGivesTwoEntries) {
    use_file(kUsageExampleFile);
    auto entries = read_all();
    ASSERT_EQ(entries.size(), 2u);
    expect_entry(entries[0], "PLC:CYCLE.SYS", ' ',
                 {"Following file should be deleted, if you upgrade from\n",
                  "315 902 Software Versions\n", "(Reason: file format changed\n"});
    expect_entry(entries[1], "PLC:SOFTKEYS.SYS", 'Y');
    EXPECT_FALSE(loc_text_is_open(app_entry.text));  // closed at the end
}

TEST_F(EraseFile, DosLineEndsAndCtrlZReadLikeUnixText) {
    std::string dos;
    for (const char* p = kUsageExampleFile; *p; ++p) {
        if (*p == '\n') dos += '\r';
        dos += *p;
    }
    use_file(dos + "\x1a" + "PLC:AFTER.EOF\r\n");
    auto entries = read_all();
    ASSERT_EQ(entries.size(), 2u);
    expect_entry(entries[0], "PLC:CYCLE.SYS", ' ',
                 {"Following file should be deleted, if you upgrade from\n",
                  "315 902 Software Versions\n", "(Reason: file format changed\n"});
    expect_entry(entries[1], "PLC:SOFTKEYS.SYS", 'Y');
}

TEST_F(EraseFile, StrayCarriageReturnIsNeverPartOfAName) {
    use_file("PLC:A.SYS\r\rY\nPLC:B.SYS\r");
    auto entries = read_all();
    ASSERT_EQ(entries.size(), 2u);
    expect_entry(entries[0], "PLC:A.SYS", 'Y');
    expect_entry(entries[1], "PLC:B.SYS", ' ');
}

TEST_F(EraseFile, AllLastsUntilAYesSwitchAndYesLastsOneEntry) {
    use_file(
        "PLC:1 a\n"       // all from here
        "PLC:2\n"         // keeps All
        "PLC:3 Yes\n"     // Y replaces All
        "PLC:4\n"         // back to asking
        "PLC:5 No\n"      // any other word: no switch
        "  \tPLC:6\tY\n"  // leading blanks and tabs
        "PLC:7 xY\n"
        "PLC:8 A extra words\n"
        "PLC:9 n\n");
    auto entries = read_all();
    ASSERT_EQ(entries.size(), 9u);
    const char expected[] = {'A', 'A', 'Y', ' ', ' ', 'Y', ' ', 'A', 'A'};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, "PLC:" + std::to_string(i + 1));
        EXPECT_EQ(entries[i].state, expected[i]) << entries[i].name;
    }
}

TEST_F(EraseFile, FileWithoutEntriesOrMissingFileIs9000) {
    use_file("; only comments\n*and a display line\n\n   \t \n");
    std::uint16_t last = 0;
    EXPECT_TRUE(read_all(last).empty());
    EXPECT_EQ(last, kAppBadCommandFile);
    EXPECT_FALSE(loc_text_is_open(app_entry.text));

    set_argument("missing.era");
    EXPECT_EQ(app_next_entry(kAppEntryOpen), kAppBadCommandFile);
    EXPECT_EQ(app_next_entry(kAppEntryNext), kAppBadCommandFile);  // nothing open
}

TEST_F(EraseFile, BlankOnlyLinesAreSkipped) {
    use_file("   \n\t\t\nPLC:X\n \t \nPLC:Y\n");
    auto entries = read_all();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "PLC:X");
    EXPECT_EQ(entries[1].name, "PLC:Y");
}

TEST_F(EraseFile, DisplayLinesBelongToTheNextEntryOnly) {
    use_file("*one\nPLC:A\nPLC:B\n*two\n*three\nPLC:C\n*never shown\n");
    auto entries = read_all();
    ASSERT_EQ(entries.size(), 3u);
    expect_entry(entries[0], "PLC:A", ' ', {"one\n"});
    expect_entry(entries[1], "PLC:B", ' ');
    expect_entry(entries[2], "PLC:C", ' ', {"two\n", "three\n"});
}

TEST_F(EraseFile, LongLinesStayOneLine) {
    // The tail of a long comment or display line must never be taken for an entry.
    std::string long_comment = ";" + std::string(300, 'c') + " PLC:TAIL.SYS Y\n";
    std::string long_display = "*" + std::string(400, 'd') + "PLC:TAIL2.SYS\n";
    use_file(long_comment + long_display + "PLC:ONLY\n");
    auto entries = read_all();
    ASSERT_EQ(entries.size(), 1u);
    expect_entry(entries[0], "PLC:ONLY", ' ', {std::string(78, 'd') + "\n"});
}

TEST_F(EraseFile, DisplayLinesAreCutToTheirSlotsAndTheFirstTenKept) {
    std::string content = "*" + std::string(78, 'x') + "\n" + "*" + std::string(79, 'y') + "\n";
    for (int i = 3; i <= 12; ++i) content += "*line " + std::to_string(i) + "\n";
    use_file(content + "PLC:A\n");
    auto entries = read_all();
    ASSERT_EQ(entries.size(), 1u);
    const auto& display = entries[0].display;
    ASSERT_EQ(display.size(), kAppDisplaySlots);
    EXPECT_EQ(display[0], std::string(78, 'x') + "\n");
    EXPECT_EQ(display[1], std::string(78, 'y') + "\n");
    EXPECT_EQ(display[9], "line 10\n");
}

TEST_F(EraseFile, NameThatDoesNotFitItsFieldMakesTheFileErroneous) {
    const std::string fits(79, 'F');
    use_file("PLC:OK\n" + fits + "\n" + std::string(80, 'L') + "\nPLC:LATER\n");
    std::uint16_t last = 0;
    auto entries = read_all(last);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, fits);
    EXPECT_EQ(last, kAppBadCommandFile);
    EXPECT_FALSE(loc_text_is_open(app_entry.text));

    // A zero byte would cut the name into another one just the same.
    use_file(std::string("PLC:AB\0CD\n", 10));
    EXPECT_EQ(app_next_entry(kAppEntryOpen), kAppBadCommandFile);
}

TEST_F(EraseFile, ReadErrorMakesTheFileUnusableNeverComplete) {
    use_file("PLC:A\n");
    ASSERT_EQ(app_next_entry(kAppEntryOpen), 0);
    // The rest of the file fails part-way, as a bad sector or a share that went away would.
    loc_text_attach(app_entry.text, open_failing_stream("PLC:B Y\nPLC:C"));
    ASSERT_EQ(app_next_entry(kAppEntryNext), 0);  // whole before the failure
    EXPECT_STREQ(app_entry.file_name, "PLC:B");
    // Not the end of the list (1), and not the cut name "PLC:C" as an entry.
    EXPECT_EQ(app_next_entry(kAppEntryNext), kAppBadCommandFile);
    EXPECT_FALSE(loc_text_is_open(app_entry.text));

    // A name that opens but cannot be read at all: a directory.
    fs::create_directory(dir_ / "dir.era");
    set_argument("dir.era");
    EXPECT_EQ(app_next_entry(kAppEntryOpen), kAppBadCommandFile);
    EXPECT_FALSE(loc_text_is_open(app_entry.text));
}

TEST_F(EraseFile, NameIsFoundWithoutRegardToCaseAndWithBackslashes) {
    fs::create_directories(dir_ / "Lists");
    std::ofstream(dir_ / "Lists" / "dellist.era") << "PLC:X\n";
    set_argument("lists\\DelList.Era");  // the upper-cased name answers to the file
    EXPECT_EQ(app_next_entry(kAppEntryOpen), 0);
    EXPECT_STREQ(app_entry.file_name, "PLC:X");

    // Two files that differ only in case: a name that matches neither exactly is not guessed.
    std::ofstream(dir_ / "Lists" / "DELLIST.era") << "PLC:Y\n";
    set_argument("lists/dellist.ERA");
    EXPECT_EQ(app_next_entry(kAppEntryOpen), kAppBadCommandFile);
    set_argument("Lists/DELLIST.era");  // as written: that file
    EXPECT_EQ(app_next_entry(kAppEntryOpen), 0);
    EXPECT_STREQ(app_entry.file_name, "PLC:Y");
}

}  // namespace
