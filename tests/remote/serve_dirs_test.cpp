// SPDX-License-Identifier: Apache-2.0
// The control changing the PC's current drive and directory: what the served root keeps, what
// the path buffer gets back, and what a refusal leaves as it was.
#include <cstring>

#include "link/errors.h"
#include "remote/serve_dirs.h"
#include "tests/remote/served_fixture.h"

namespace {

// Changes directories on a root that serves two trees, adding drive D to what the base fixture
// sets up. Each table runs in order on one root, so a row starts where the row before it ended.
// The drive changes report through the result and the rewritten buffer, the directory changes
// through the result and a telegram to the control.
class ServedDirectories : public ServedOnTheLine {
   protected:
    void SetUp() override {
        ServedOnTheLine::SetUp();
        std::filesystem::create_directories(path("served/NC"));
        std::filesystem::create_directories(path("second/DATA/SUB"));
        ASSERT_EQ(loc_root_serve(root, 'D', path("second").c_str()), LocError::Ok);
    }

    // Uses EXPECT because the ASSERT macros return without a value and so need a void function.
    std::string current() {
        char dir[80];
        EXPECT_EQ(loc_root_current_dir(root, dir, sizeof dir), LocError::Ok);
        return dir;
    }
};

TEST_F(ServedDirectories, DriveChanges) {
    // Each drive keeps its own directory: after "C:" moves to C:\, "D:" comes back to D:\DATA, and
    // "D:SUB\" is taken from there. A refusal changes neither the buffer nor the current
    // directory.
    struct Case {
        const char* path;
        std::uint16_t result;
        const char* path_after;  // the buffer; for a refusal the path as given
        const char* current;
    } cases[] = {
        {"d:\\data", 0, "D:\\DATA", "D:\\DATA"},
        {"C:", 0, "C:", "C:\\"},
        {"D:", 0, "D:\\DATA", "D:\\DATA"},  // the drive's own current directory
        {"D:SUB\\", 0, "D:\\DATA\\SUB", "D:\\DATA\\SUB"},
        {"D:\\", 0, "D:", "D:\\"},
        {"D:\\NOPE", 47, "D:\\NOPE", "D:\\"},
        {"C:\\NOPE", 47, "C:\\NOPE", "D:\\"},
        {"E:\\", 47, "E:\\", "D:\\"},
        {"1:\\", 47, "1:\\", "D:\\"},
        {"D:\\..\\served", 47, "D:\\..\\served", "D:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is rewritten in place and can grow, as "D:" does to "D:\DATA", so the call gets
        // a writable buffer of full size.
        char buffer[kCmdServePathSize] = {};
        std::strcpy(buffer, c.path);
        EXPECT_EQ(cmd_change_drive(buffer), c.result);
        EXPECT_STREQ(buffer, c.path_after);
        EXPECT_EQ(current(), c.current);
    }
    EXPECT_TRUE(control.received.empty()) << "a drive change answers nothing itself";
}

TEST_F(ServedDirectories, DirectoryChangesAnswerTheControl) {
    // The first ".." climbs from C:\NC to C:\; the second has nothing above it and is refused with
    // 47. An empty path is accepted and changes nothing.
    struct Case {
        const char* path;
        Bytes answer;
        std::uint16_t result;
        const char* current;
    } cases[] = {
        {"\\NC\\", kTok, 0, "C:\\NC"},     {"", kTok, 0, "C:\\NC"},
        {"..", kTok, 0, "C:\\"},           {"..", t_er(47), 47, "C:\\"},
        {"d:\\data", kTok, 0, "D:\\DATA"}, {"\\NOPE", t_er(47), 47, "D:\\DATA"},
        {"SUB", kTok, 0, "D:\\DATA\\SUB"}, {"C:\\NOPE", t_er(47), 47, "D:\\DATA\\SUB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        control.received.clear();
        char buffer[kCmdServePathSize] = {};
        std::strcpy(buffer, c.path);
        EXPECT_EQ(cmd_answer_change_directory(buffer), c.result);
        EXPECT_EQ(control.received, (std::vector<Bytes>{c.answer}));
        EXPECT_EQ(current(), c.current);
    }
}

}  // namespace
