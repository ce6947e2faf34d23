// SPDX-License-Identifier: Apache-2.0
// The transfer log: its lines as JSON that another program reads back, and several runs of
// zem against the simulated control appending to one file.
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "tests/zem/zem_fixture.h"
#include "zem/transfer_log.h"

namespace zem_test {
namespace {

// Checks the transfer log at two levels: one record formatted directly in this process, and whole
// runs of zem that write to a file. Each line of a log has to be a complete JSON value by itself,
// since the lines are parsed one at a time and a broken one throws and fails the test. The direct
// test changes state shared by the process, the time zone and the log's origin, and puts both back
// before it checks the result.
std::vector<nlohmann::json> log_lines(const fs::path& path) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(TransferLogLine, NamesEveryFieldWithTheLocalOffsetAndNullsForWhatIsNotThere) {
    const char* before = getenv("TZ");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    std::string saved = before ? before : "";
    // POSIX counts offsets westward, so CET-1 is one hour ahead of UTC: the time given below is
    // 15:30:05 UTC and must be logged as 16:30:05+01:00.
    setenv("TZ", "CET-1", 1);
    tzset();
    zem_log_set_origin("mill3", "/dev/ttyUSB0");
    ZemLogRecord record;
    record.command = "get";
    record.direction = ZemLogDirection::kFromControl;
    record.remote = "NC:\\P\xfc.H";  // a byte that is not UTF-8 on its own
    record.bytes = 1234;
    record.text = "done";
    record.seconds = 0.4567;
    nlohmann::json line = nlohmann::json::parse(zem_log_line(record, 1766331005));
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    zem_log_set_origin("", "");

    EXPECT_EQ(line["time"], "2025-12-21T16:30:05+01:00");
    EXPECT_EQ(line["machine"], "mill3");
    EXPECT_EQ(line["device"], "/dev/ttyUSB0");
    EXPECT_EQ(line["direction"], "from-control");
    EXPECT_EQ(line["remote"], "NC:\\P\xef\xbf\xbd.H");  // replaced, not a broken line
    EXPECT_TRUE(line["local"].is_null());
    EXPECT_TRUE(line["lines"].is_null());
    EXPECT_EQ(line["bytes"], 1234);
    EXPECT_EQ(line["result"], 0);
    // Cut to whole milliseconds, not rounded: 0.4567 gives 0.456.
    EXPECT_DOUBLE_EQ(line["seconds"].get<double>(), 0.456);
}

TEST_F(ZemTool, EveryDeletionAndRenameIsOneLogLineAppendedToTheFile) {
    root_.add_file("PLC:A.SYS");
    root_.add_file("PLC:B.SYS");
    start_sim();
    std::string log = (work_ / "zem.log").string();
    write_local("zem.log", "");  // an existing log is appended to, never replaced
    // The first file is deleted and the second fails. Both get a line, and the exit code 5 tells
    // this partial failure from a full success.
    EXPECT_EQ(zem({"--log", log, "rm", "PLC:A.SYS", "PLC:NONE.SYS"}).code, 5);
    EXPECT_EQ(zem({"mv", "PLC:B.SYS", "PLC:C.SYS", "--log", log}).code, 0);

    std::vector<nlohmann::json> lines = log_lines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["command"], "rm");
    EXPECT_EQ(lines[0]["remote"], "PLC:A.SYS");
    EXPECT_EQ(lines[0]["result"], 0);
    EXPECT_EQ(lines[1]["remote"], "PLC:NONE.SYS");
    EXPECT_EQ(lines[1]["text"], "File does not exist");
    EXPECT_EQ(lines[2]["command"], "mv");
    EXPECT_EQ(lines[2]["remote"], "PLC:B.SYS -> PLC:C.SYS");
    EXPECT_EQ(lines[2]["device"], sim().device());

    std::string fresh = (work_ / "fresh.log").string();
    // C.SYS exists because the mv above created it.
    EXPECT_EQ(zem({"--log", fresh, "rm", "PLC:C.SYS"}).code, 0);
    EXPECT_EQ(log_lines(fresh).size(), 1u);
    EXPECT_EQ(fs::status(fresh).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);  // a new log is the user's alone
}

TEST_F(ZemTool, ALogThatCannotBeOpenedIsALocalFailureBeforeThePortIsOpened) {
    // No simulator is started, so the log has to be opened first: its own error is the one
    // expected.
    ZemResult r = zem({"--log", (work_ / "no" / "such" / "zem.log").string(), "rm", "PLC:A"});
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zem_test
