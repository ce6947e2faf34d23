// SPDX-License-Identifier: Apache-2.0
// Listings and file management with zem against the simulated control: what ls and df show
// (text and JSON, the JSON read back by Python's parser), that a listing elsewhere leaves the
// control where it stood, and what mv, cp, mkdir and rmdir change on the control.
#include <fcntl.h>
#include <sys/stat.h>

#include "tests/remote/img_decoded.h"
#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

// 2024-03-05 14:07:08 UTC.
constexpr time_t kStamp = 1709647628;

// Runs the listing and file commands of zem on a small tree whose sizes, times and attributes are
// fixed in advance, so that whole outputs can be compared. The fixture builds the tree, stamps it
// and starts the control in PLC:\SUB; the tests then run zem one or more times against that one
// control. Its state lasts from run to run within a test, and the tests on current directories and
// on file management depend on that.
void set_mtime(const std::string& path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class ZemListing : public ZemTool {
   protected:
    void SetUp() override {
        ZemTool::SetUp();
        // The last argument write-protects the file: ls shows it as R, and mv is refused because
        // of it.
        root_.add_file("PLC:CYCLE.SYS", std::string(1234, 'c'), true);
        root_.add_file("PLC:MAIN.PLC", "main");
        root_.add_file("PLC:SUB\\X.NC", "G1\n");
        // The times are set after the files exist, since creating X.NC changes the time of SUB.
        // X.NC itself gets no fixed time, so the test that lists it compares only the name.
        for (const char* name : {"PLC:CYCLE.SYS", "PLC:MAIN.PLC", "PLC:SUB"}) {
            set_mtime(root_.host_path(name), kStamp);
        }
        start_sim({"--drive", "PLC:\\SUB"});
    }
    // Listings show local time. With this zone the expected texts hold wherever the tests run.
    const std::map<std::string, std::string> utc_ = {{"TZ", "UTC0"}};
};

TEST_F(ZemListing, LsShowsNameSizeTimeAndAttributes) {
    ZemResult r = zem({"ls", "PLC:\\"}, utc_);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "CYCLE.SYS                  1234  2024-03-05T14:07:08  R\n"
              "MAIN.PLC                      4  2024-03-05T14:07:08  \n"
              "SUB                           0  2024-03-05T14:07:08  D\n");
    // Without a directory: the current one.
    ZemResult here = zem({"ls"}, utc_);
    EXPECT_EQ(here.code, 0) << here.err;
    // Just the name and one blank, because the rest of the line holds a time that is not fixed.
    EXPECT_EQ(here.out.substr(0, 5), "X.NC ");
}

TEST_F(ZemListing, JsonLinesParseAndHoldTheEntries) {
    ZemResult r = zem({"ls", "--json", "PLC:\\"}, utc_);
    ASSERT_EQ(r.code, 0) << r.err;
    // The same file that write_local makes in the next step; Python gets its path as an argument.
    std::string input = (work_ / "listing.json").string();
    write_local("listing.json", r.out);
    // Each line parsed by Python's own JSON reader and written back with sorted keys.
    ProgramRun parsed = run_program({"python3", "-c",
                                     "import json, sys\n"
                                     "for line in open(sys.argv[1]):\n"
                                     "    print(json.dumps(json.loads(line), sort_keys=True))\n",
                                     input},
                                    input);
    // Python ends with a status other than 0 when a line does not parse, so this is the actual
    // check of the syntax.
    ASSERT_EQ(parsed.status, 0) << parsed.err << r.out;
    // Sorted keys make the text independent of the order in which zem writes them.
    EXPECT_EQ(parsed.out,
              "{\"attributes\": \"R\", \"dir\": false, \"mtime\": \"2024-03-05T14:07:08\", "
              "\"name\": \"CYCLE.SYS\", \"size\": 1234}\n"
              "{\"attributes\": \"\", \"dir\": false, \"mtime\": \"2024-03-05T14:07:08\", "
              "\"name\": \"MAIN.PLC\", \"size\": 4}\n"
              "{\"attributes\": \"D\", \"dir\": true, \"mtime\": \"2024-03-05T14:07:08\", "
              "\"name\": \"SUB\", \"size\": 0}\n");
}

TEST_F(ZemListing, ListingElsewhereLeavesEveryDriveWhereItStood) {
    root_.add_directory("NC:OLD");
    // NC's own current directory is OLD, and PLC:\SUB is the current one.
    ASSERT_EQ(zem({"ls", "NC:\\OLD"}).code, 0);
    ASSERT_EQ(zem({"ls", "PLC:\\SUB"}).code, 0);
    // Lists the root of NC while the current directory is on another drive; the df below shows
    // whether zem went back there.
    ZemResult listed = zem({"ls", "NC:\\"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out.substr(0, 4), "OLD ");
    ZemResult df = zem({"df"});
    EXPECT_EQ(df.code, 0) << df.err;
    // PLC:\SUB must still be current after the listing of NC.
    EXPECT_NE(df.out.find("directory PLC:\\SUB\n"), std::string::npos) << df.out;
    EXPECT_NE(df.out.find("attributes R D\n"), std::string::npos) << df.out;
    // Position 0 as the start of rfind makes this a test that the output begins with the word.
    EXPECT_EQ(df.out.rfind("free ", 0), 0u) << df.out;

    ZemResult missing = zem({"ls", "NC:\\NONE"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "zem: ls: Changing directory or drive not possible\n");
}

TEST_F(ZemListing, FileManagementChangesTheControl) {
    struct Step {
        std::vector<std::string> args;
        int code;
        std::string said;
    };
    // The steps build on each other and must keep their order. COPY.PLC becomes MOVED.PLC, which
    // then blocks a second cp to that name and keeps rmdir from removing NEW. Once rm has deleted
    // it, rmdir succeeds, and the same rmdir once more finds no directory.
    const Step steps[] = {
        {{"mkdir", "PLC:\\NEW"}, 0, ""},
        {{"cp", "PLC:\\MAIN.PLC", "PLC:\\NEW\\COPY.PLC"}, 0, ""},
        {{"mv", "PLC:\\NEW\\COPY.PLC", "PLC:\\NEW\\MOVED.PLC"}, 0, ""},
        {{"cp", "PLC:\\MAIN.PLC", "PLC:\\NEW\\MOVED.PLC"}, 1, "zem: cp: File/Dir already exists\n"},
        {{"mv", "PLC:\\CYCLE.SYS", "PLC:\\C.SYS"}, 1, "zem: mv: File cannot be renamed\n"},
        {{"rmdir", "PLC:\\NEW"}, 1, "zem: rmdir: Directory cannot be removed\n"},
        {{"rm", "PLC:\\NEW\\MOVED.PLC"}, 0, ""},
        {{"rmdir", "PLC:\\NEW"}, 0, ""},
        {{"rmdir", "PLC:\\NEW"}, 1, "zem: rmdir: Directory not exists\n"},
    };
    for (const Step& step : steps) {
        ZemResult r = zem(step.args);
        EXPECT_EQ(r.code, step.code) << step.args[0] << " " << step.args[1];
        EXPECT_EQ(r.err, step.said) << step.args[0] << " " << step.args[1];
    }
    // The source of the copies is unchanged, and the file whose renaming was refused still has its
    // old name.
    EXPECT_EQ(root_.content("PLC:MAIN.PLC"), "main");
    EXPECT_TRUE(root_.exists("PLC:CYCLE.SYS"));
    EXPECT_FALSE(root_.exists("PLC:NEW"));
}

}  // namespace
}  // namespace zem_test
