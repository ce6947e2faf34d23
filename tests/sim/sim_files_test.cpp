// SPDX-License-Identifier: Apache-2.0
// The control's file system: names with and without a drive against the session directory,
// and the rules for protected files, replacing, renaming and directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/errors.h"
#include "sim/files.h"
#include "tests/support/sim_fixture.h"

namespace {

// Passed in by the caller, so getting 99 back shows that a refusal carries the code of the request
// being served.
constexpr std::uint16_t kRefused = 99;  // the code a request would give for a refusal

// Each test gets a fresh directory tree and a ControlFiles over it. Names are first resolved to
// host paths by the find calls, and those paths then go to write, rename, remove or list; the
// current directories live in `files` and carry over from one step of a test to the next.
class SimFiles : public ::testing::Test {
   protected:
    void SetUp() override {
        root.add_file("PLC:CYCLE.SYS", "cycle");
        root.add_file("PLC:SUB\\X.NC", "x");
        root.add_file("PLC:SUB\\DEEP\\Y.NC", "y");
        root.add_file("NC:P1.H", "p1");
        root.add_file("NC:LOCKED.H", "keep", true);
        root.add_directory("NC:EMPTY");
        // The link leads out of the session directory, to a place that exists on the host, so a
        // name through it has to be refused for being a link and not for a missing target.
        ASSERT_EQ(::symlink("/etc", root.host_path("NC:LINKDIR").c_str()), 0);
    }
    std::string host(const std::string& name) { return root.host_path(name); }

    SimRoot root;
    // Declared after `root`, because members are initialised in order and this one needs the
    // root's path.
    ControlFiles files{root.path()};
};

struct Lookup {
    const char* name;
    std::uint16_t result;
    // nullptr where the lookup is refused; the path is then left unchecked.
    const char* host;  // the control name whose host path is expected
};

TEST_F(SimFiles, NamesResolveAgainstTheSessionDirectory) {
    // Without a current drive a name needs its drive.
    EXPECT_EQ(files.current_directory(), "");
    std::string path;
    EXPECT_EQ(files.find_file("CYCLE.SYS", path), kCtlBadFileName);

    ASSERT_EQ(files.change_directory("plc:sub"), kLinkOk);
    EXPECT_EQ(files.current_directory(), "PLC:\\SUB");
    ASSERT_EQ(files.change_directory("NC:"), kLinkOk);  // another drive; PLC keeps \SUB
    EXPECT_EQ(files.current_directory(), "NC:\\");
    // NC now stands at its top and PLC at \SUB. So "PLC:CYCLE.SYS" is looked for as SUB\CYCLE.SYS,
    // which does not exist, while the backslash in "PLC:\CYCLE.SYS" starts from the top of the
    // drive and finds it.
    const Lookup lookups[] = {
        {"P1.H", kLinkOk, "NC:P1.H"},
        {"\\P1.H", kLinkOk, "NC:P1.H"},
        {"PLC:X.NC", kLinkOk, "PLC:SUB\\X.NC"},  // relative to PLC's own directory
        {"PLC:DEEP\\Y.NC", kLinkOk, "PLC:SUB\\DEEP\\Y.NC"},
        {"PLC:\\CYCLE.SYS", kLinkOk, "PLC:CYCLE.SYS"},
        {"PLC:CYCLE.SYS", kCtlNoSuchFile, nullptr},
        {"EMPTY", kCtlNoSuchFile, nullptr},  // a directory is no file
        {"..\\P1.H", kCtlBadFileName, nullptr},
        {"LINKDIR\\passwd", kCtlBadFileName, nullptr},
        {"PLC:SUB\\", kCtlBadFileName, nullptr},
        {"A:B:C", kCtlBadFileName, nullptr},
        {"NONE:P1.H", kCtlNoSuchFile, nullptr},
    };
    for (const Lookup& l : lookups) {
        // Cleared so that the path of an earlier lookup cannot pass for this one's result.
        path.clear();
        EXPECT_EQ(files.find_file(l.name, path), l.result) << l.name;
        if (l.host != nullptr) {
            EXPECT_EQ(path, host(l.host)) << l.name;
        }
    }

    EXPECT_EQ(files.change_directory("\\EMPTY"), kLinkOk);
    EXPECT_EQ(files.current_directory(), "NC:\\EMPTY");
    EXPECT_EQ(files.change_directory("MISSING"), kCtlNoSuchFile);
    EXPECT_EQ(files.change_directory("\\LINKDIR"), kCtlBadFileName);
    EXPECT_EQ(files.change_directory("P1.H"), kCtlNoSuchFile);  // a file is no directory
    EXPECT_EQ(files.current_directory(), "NC:\\EMPTY") << "a failed change moved it";
    // An empty name stands for the current directory; "PLC:\" below gives the top of the drive
    // even though PLC's own directory is still \SUB.
    EXPECT_EQ(files.find_directory("", path), kLinkOk);
    EXPECT_EQ(path, host("NC:EMPTY"));
    EXPECT_EQ(files.find_directory("PLC:\\", path), kLinkOk);
    EXPECT_EQ(path, host("PLC:"));
}

TEST_F(SimFiles, ProtectedFilesStayWhateverTheRequest) {
    std::string locked, p1, fresh;
    bool exists = false;
    ASSERT_EQ(files.find_file("NC:LOCKED.H", locked), kLinkOk);
    ASSERT_EQ(files.find_file("NC:P1.H", p1), kLinkOk);
    // Deleting reports a fixed code, whereas writing and renaming return the code handed to them.
    EXPECT_EQ(files.remove(locked), kCtlCannotDelete);
    EXPECT_EQ(files.write_file(locked, {'n', 'e', 'w'}, kRefused), kRefused);
    EXPECT_EQ(files.rename(p1, locked, kRefused), kRefused);
    EXPECT_EQ(root.content("NC:LOCKED.H"), "keep");
    EXPECT_EQ(root.content("NC:P1.H"), "p1");

    // An unprotected file is replaced whole, and keeps its name and mode.
    ASSERT_EQ(::chmod(p1.c_str(), 0640), 0);
    // Finding an entry only resolves the name and reports whether it exists; lower case still
    // leads to the stored P1.H.
    ASSERT_EQ(files.find_new_entry("nc:p1.h", fresh, exists), kLinkOk);
    EXPECT_TRUE(exists);
    EXPECT_EQ(fresh, p1);
    EXPECT_EQ(files.write_file(fresh, {'n', 'e', 'w'}, kRefused), kLinkOk);
    EXPECT_EQ(root.content("NC:P1.H"), "new");
    // The mode 0640 set above must survive the replacement; the mask drops the file type bits from
    // st_mode.
    struct stat st {};
    ASSERT_EQ(::stat(p1.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(files.find_new_entry("NC:P2.H", fresh, exists), kLinkOk);
    EXPECT_FALSE(exists);
    // Empty content still creates the file, which is why P1.H reads as empty after the rename
    // below.
    EXPECT_EQ(files.write_file(fresh, {}, kRefused), kLinkOk);
    EXPECT_TRUE(root.exists("NC:P2.H"));
    EXPECT_EQ(files.rename(fresh, p1, kRefused), kLinkOk);  // over an unprotected file
    EXPECT_EQ(root.content("NC:P1.H"), "");
    EXPECT_FALSE(root.exists("NC:P2.H"));

    std::string dir;
    ASSERT_EQ(files.find_directory("NC:EMPTY", dir), kLinkOk);
    EXPECT_EQ(files.write_file(dir, {'x'}, kRefused), kRefused);
    // A missing parent directory counts as not found, but a link or ".." as a bad name.
    EXPECT_EQ(files.find_new_entry("NC:MISSING\\A.H", fresh, exists), kCtlNoSuchFile);
    EXPECT_EQ(files.find_new_entry("NC:LINKDIR", fresh, exists), kCtlBadFileName);
    EXPECT_EQ(files.find_new_entry("NC:..", fresh, exists), kCtlBadFileName);
}

TEST_F(SimFiles, DirectoriesAreHostDirectories) {
    std::string dir, made;
    bool exists = false;
    ASSERT_EQ(files.find_new_entry("NC:NEW", made, exists), kLinkOk);
    EXPECT_EQ(files.make_directory(made, kRefused), kLinkOk);
    EXPECT_EQ(files.make_directory(made, kRefused), kRefused);
    ASSERT_EQ(files.find_directory("PLC:SUB", dir), kLinkOk);
    EXPECT_EQ(files.remove_directory(dir, kRefused), kRefused) << "not empty";
    ASSERT_EQ(files.change_directory("NC:NEW"), kLinkOk);
    // NEW is empty, so being the current directory is the only ground for this refusal; once the
    // drive is back at its top, the same call succeeds.
    EXPECT_EQ(files.remove_directory(made, kRefused), kRefused) << "the current directory";
    ASSERT_EQ(files.change_directory("NC:\\"), kLinkOk);
    EXPECT_EQ(files.remove_directory(made, kRefused), kLinkOk);
    EXPECT_FALSE(root.exists("NC:NEW"));

    // A listing shows files and directories, not links nor files being written.
    root.add_file("NC:.zemsim-half", "partial");
    std::vector<SimDirEntry> entries;
    ASSERT_TRUE(files.list(root.host_path("NC:"), entries));
    std::vector<std::string> names;
    for (const SimDirEntry& e : entries) names.push_back(e.name);
    // The comparison includes the order, so the list has to come sorted by name; the indexes below
    // rely on that. P1.H has size 2 from its content "p1".
    EXPECT_EQ(names, (std::vector<std::string>{"EMPTY", "LOCKED.H", "P1.H"}));
    EXPECT_TRUE(entries[0].directory);
    EXPECT_TRUE(entries[1].write_protected);
    EXPECT_EQ(entries[2].size, 2u);
}

}  // namespace
