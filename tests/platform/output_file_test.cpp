// SPDX-License-Identifier: Apache-2.0
// Files written beside their target and renamed into place: the target appears only when the
// file is complete, and a failure leaves neither a partial file nor a changed target.
#include "platform/output_file.h"

#include "platform/restore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "testkit/scratch_directory.h"
#include "tests/support/child_exit.h"

namespace fs = std::filesystem;

namespace {

// Drives PlatOutputFile through create, write and then commit, discard, destruction or a signal,
// and after each looks at the target's content and at every name in its directory. Most tests
// first put "old" in the target, so a change made too early or after a failure shows at once. The
// listing matters as much as the content, because the data is first written under another name in
// the same directory, and that name must be gone at the end.
class OutputFile : public ::testing::Test {
   protected:
    void SetUp() override {
        scratch_ = std::make_unique<ScratchDirectory>("output-file");
        directory = scratch_->path();
        target = (directory / "IMAGE.TIF").string();
    }
    void TearDown() override { scratch_.reset(); }

    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(directory)) {
            all.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified; sorting lets the result be compared with a fixed list.
        std::sort(all.begin(), all.end());
        return all;
    }
    // A missing target reads as an empty string, which differs from "old" too.
    std::string content() const {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the test goes on.
    void write_old() const { std::ofstream(target) << "old"; }

    std::unique_ptr<ScratchDirectory> scratch_;
    fs::path directory;
    std::string target;
};

TEST_F(OutputFile, TheTargetAppearsOnlyWhenCommitted) {
    write_old();
    std::vector<std::uint8_t> data(200000);  // more than the buffer holds
    // The bytes step by 7 modulo 256, so index 37 gives 259 - 256 = 3. All byte values occur, and
    // a lost or swapped piece is likely to show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);

    // A new file asked for with 0666 gets 0666 & ~027 = 0640. The mask is back to its old value
    // before commit, so the mode checked at the end has to come from the time of create.
    mode_t old_mask = umask(027);
    PlatOutputFile file;
    ASSERT_EQ(file.create(target), 0);
    umask(old_mask);
    ASSERT_TRUE(file.write(data.data(), data.size()));
    EXPECT_EQ(content(), "old");
    EXPECT_EQ(names().size(), 2u);  // the target and the file being written

    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(content(), std::string(data.begin(), data.end()));
    EXPECT_EQ(names(), std::vector<std::string>{"IMAGE.TIF"});
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(OutputFile, ADiscardedFileLeavesNothing) {
    write_old();
    {
        PlatOutputFile file;
        ASSERT_EQ(file.create(target), 0);
        const std::uint8_t byte = 1;
        ASSERT_TRUE(file.write(&byte, 1));
    }  // dropped without commit
    PlatOutputFile file;
    ASSERT_EQ(file.create(target), 0);
    file.discard();
    // After discard the object takes no more data and has nothing to rename, so both calls must
    // fail and the old target stays.
    EXPECT_FALSE(file.write(reinterpret_cast<const std::uint8_t*>("x"), 1));
    EXPECT_NE(file.commit(), 0);
    EXPECT_EQ(content(), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"IMAGE.TIF"});
}

TEST_F(OutputFile, AFailedWriteIsReportedAndLeavesTheTarget) {
    write_old();
    // The process may write no file beyond 1000 bytes: the write fails with EFBIG.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG instead.
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    std::vector<std::uint8_t> data(100000, 0x55);
    PlatOutputFile file;
    int created = file.create(target);
    // The result is not checked here: whether the limit is met in this call or only in commit,
    // commit must return the error.
    file.write(data.data(), data.size());
    int committed = file.commit();

    // Limit and signal action belong to the whole process, so both are put back before the first
    // assertion that could leave the test.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_EQ(created, 0);
    EXPECT_EQ(committed, EFBIG);
    EXPECT_EQ(file.error(), EFBIG);
    EXPECT_EQ(content(), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"IMAGE.TIF"});
}

TEST_F(OutputFile, AProgramEndedBySignalLeavesNoPartialFile) {
    write_old();
    // The handler ends the program with 3; 1 would be a file that could not be written.
    int code = child_exit_code([&] {
        plat_restore_install_signals(3);
        PlatOutputFile file;
        std::vector<std::uint8_t> data(100000, 0xAA);
        if (file.create(target) != 0 || !file.write(data.data(), data.size())) _exit(1);
        // The file is open and uncommitted here. A handler that ends the process runs no
        // destructors of locals, so the partial file has to be removed on the signal's own path.
        raise(SIGTERM);
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(content(), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"IMAGE.TIF"});
}

TEST_F(OutputFile, APlaceThatCannotHoldAFileIsRefused) {
    PlatOutputFile file;
    EXPECT_EQ(file.create((directory / "NONE" / "A.TIF").string()), ENOENT);
    // A path that ends in a slash, like the empty one below, names no file in a directory; both
    // give EISDIR, whereas a missing directory gives ENOENT.
    EXPECT_EQ(file.create(directory.string() + "/"), EISDIR);
    EXPECT_EQ(file.create(""), EISDIR);
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(names().empty());
}

}  // namespace
