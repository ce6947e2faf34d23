// SPDX-License-Identifier: Apache-2.0
// The local files of get and put as Linux tools treat them: standard output and input, a FIFO,
// a device and a symbolic link are used as what they are and never replaced by a regular file;
// a signal in the middle of a get leaves no temporary file behind.
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        names.push_back(entry.path().lexically_relative(directory).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::string kData = std::string("\x10\x10\0\x1a", 4) + std::string(600, 'z') + "end";

TEST_F(ZemTool, GetWritesStandardOutputThroughItsStream) {
    root_.add_file("NC:A.BIN", kData);
    start_sim();
    for (const std::string target : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(target);
        ZemResult r = zem({"get", "NC:\\A.BIN", target});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, kData);
        EXPECT_EQ(names_in(work_), std::vector<std::string>{});
    }
}

TEST_F(ZemTool, GetWritesThroughAFifoAndADeviceAndNeverReplacesThem) {
    root_.add_file("NC:A.BIN", kData);
    start_sim();
    const fs::path fifo = work_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string through;
    std::thread reader([&] { through = read_file(fifo); });
    ZemResult r = zem({"get", "NC:\\A.BIN", "pipe"});
    reader.join();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(through, kData);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

    // A link to a device: written through the link, which stays (no --force needed: nothing
    // is replaced).
    fs::create_symlink("/dev/null", work_ / "null");
    ZemResult device = zem({"get", "NC:\\A.BIN", "null"});
    EXPECT_EQ(device.code, 0) << device.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work_ / "null")));
    EXPECT_TRUE(fs::is_character_file(fs::status("/dev/null")));
    EXPECT_EQ(names_in(work_), (std::vector<std::string>{"null", "pipe"}));
}

TEST_F(ZemTool, GetFollowsASymbolicLinkToTheFileItNames) {
    root_.add_file("NC:A.BIN", kData);
    start_sim();
    fs::create_directory(work_ / "real");
    fs::create_symlink("real/a.bin", work_ / "link");
    ZemResult made = zem({"get", "NC:\\A.BIN", "link"});  // a dangling link: its file is made
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(read_file(work_ / "real" / "a.bin"), kData);

    write_local("real/a.bin", "old");
    ZemResult kept = zem({"get", "NC:\\A.BIN", "link"});
    EXPECT_EQ(kept.code, 1);
    EXPECT_EQ(read_file(work_ / "real" / "a.bin"), "old");

    ZemResult forced = zem({"get", "-f", "NC:\\A.BIN", "link"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(read_file(work_ / "real" / "a.bin"), kData);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work_ / "link")));
    EXPECT_EQ(names_in(work_), (std::vector<std::string>{"link", "real", "real/a.bin"}));
}

TEST_F(ZemTool, PutReadsStandardInput) {
    root_.add_directory("NC:");
    start_sim();
    ToolProcess tool(options({"put", "-", "NC:\\IN.BIN"}));
    tool.write_input(kData);
    tool.close_input();
    EXPECT_EQ(tool.wait(20000), 0) << tool.error_output();
    EXPECT_EQ(root_.content("NC:IN.BIN"), kData);
}

// SIGHUP and SIGQUIT end zem at once; a second SIGINT ends it while the first is still being
// handled. None may leave the temporary file of the fetch.
TEST_F(ZemTool, NoSignalLeavesAnythingOfAGetBehind) {
    root_.add_file("NC:BIG.BIN", std::string(100000, 'x'));
    struct Case {
        std::vector<int> signals;
    };
    const Case cases[] = {{{SIGHUP}}, {{SIGQUIT}}, {{SIGINT, SIGINT}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signals.front());
        start_sim({"--fault", "delay=1:40ms"});
        ToolProcess tool(options({"get", "NC:\\BIG.BIN", "big.bin"}));
        tool.close_input();
        ASSERT_TRUE(sim().wait_for_line("CTL>PC S_FL", 10000));
        EXPECT_EQ(names_in(work_).size(), 1u);  // the fetch's temporary file, being written
        for (int number : c.signals) tool.signal(number);
        EXPECT_NE(tool.wait(10000), 0);
        EXPECT_EQ(names_in(work_), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zem_test
