// SPDX-License-Identifier: Apache-2.0
// What zem prints for scripts and sends as text: the JSON of df and status, one transfer-log
// line per file of get and put, msg in the control's ISO 8859-1, and an empty --device.
#include <nlohmann/json.hpp>

#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

// Checks the output meant for other programs by parsing it with a JSON library and comparing
// fields, and checks the bytes that msg puts into a telegram. Log lines are parsed one at a time,
// so a record that is broken or spread over two lines makes the parser throw and the test fail.
// Files go into root_ before start_sim, and the log is read only after the runs that write to it
// have ended.
std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST_F(ZemTool, DfAndStatusGiveJson) {
    root_.add_directory("PLC:SUB");
    start_sim({"--drive", "PLC:\\SUB"});
    ZemResult df = zem({"df", "--json"});
    ASSERT_EQ(df.code, 0) << df.err;
    nlohmann::json drive = nlohmann::json::parse(df.out);
    EXPECT_EQ(drive["directory"], "PLC:\\SUB");
    EXPECT_EQ(drive["attributes"], nlohmann::json::array({"R", "D"}));
    // Only the type is checked, as the test sets no amount of free space.
    EXPECT_TRUE(drive["free"].is_number_unsigned());

    ZemResult status = zem({"status", "--json"});
    ASSERT_EQ(status.code, 0) << status.err;
    nlohmann::json state = nlohmann::json::parse(status.out);
    EXPECT_TRUE(state["word"].is_number_unsigned());
    EXPECT_TRUE(state["bytes"].is_array());
}

TEST_F(ZemTool, EachFileOfGetAndPutIsLogged) {
    root_.add_file("NC:A.NC", "aa");
    root_.add_file("NC:B.NC", "bbb");
    start_sim();
    const std::string log = (work_ / "log.jsonl").string();
    fs::create_directory(work_ / "in");
    // Two files match the pattern and NONE.NC does not exist, which gives exit code 5 for the run
    // as a whole. A.NC is fetched all the same, and the put below sends that copy.
    ASSERT_EQ(zem({"--log", log, "get", "NC:\\*.NC", "NC:\\NONE.NC", "in"}).code, 5);
    ASSERT_EQ(zem({"--log", log, "put", "in/A.NC", "NC:\\C.NC"}).code, 0);
    std::vector<nlohmann::json> lines = json_lines(read_file(log));
    // Two fetched files, one failed name and one put make four lines, so the second run must
    // append to the log and not start it anew.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["command"], "get");
    EXPECT_EQ(lines[0]["direction"], "from-control");
    EXPECT_EQ(lines[0]["remote"], "NC:\\A.NC");
    EXPECT_EQ(lines[0]["local"], "in/A.NC");
    EXPECT_EQ(lines[0]["bytes"], 2);
    EXPECT_EQ(lines[1]["remote"], "NC:\\B.NC");
    EXPECT_EQ(lines[2]["remote"], "NC:\\NONE.NC");
    // A failed file gets a line too, with a result other than 0.
    EXPECT_EQ(lines[2]["result"], 32);
    EXPECT_EQ(lines[3]["command"], "put");
    EXPECT_EQ(lines[3]["direction"], "to-control");
    EXPECT_EQ(lines[3]["remote"], "NC:\\C.NC");
    EXPECT_EQ(lines[3]["result"], 0);
}

TEST_F(ZemTool, MsgSendsIso88591AndRefusesWhatItCannotHold) {
    start_sim({"--reply", "X_PC=X_OK"});
    // The literal is split because a hex escape takes every hex digit that follows, and the e
    // would become part of it.
    ZemResult taken = zem({"msg",
                           "Gr\xc3\xbc\xc3\x9f"
                           "e"});
    EXPECT_EQ(taken.code, 0) << taken.err;
    // Index 1 skips the telegram sent before the message. The two-byte UTF-8 forms c3 bc and c3 9f
    // must arrive as the single bytes fc and df.
    EXPECT_EQ(pc_telegrams()[1], "X_PC 02" + text_hex("Gr\xfc\xdf"
                                                      "e"));

    // These three bytes are the euro sign, U+20AC, which lies above the 256 characters of ISO
    // 8859-1.
    ZemResult refused = zem({"msg", "5 \xe2\x82\xac"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err.rfind("zem: msg: the control's texts cannot hold \"\xe2\x82\xac\"\n", 0),
              0u)
        << refused.err;
}

TEST_F(ZemTool, AnEmptyDeviceIsAUsageError) {
    ZemResult r = zem({"-d", "", "ls"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("zem: --device: an empty device names none\n", 0), 0u) << r.err;
}

}  // namespace
}  // namespace zem_test
