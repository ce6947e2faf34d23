// A scratch directory for tests of local files, the working directory while a test runs, with
// small helpers to make and read files and to take a picture of a whole tree.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace scratch {

namespace fs = std::filesystem;

class ScratchDir : public ::testing::Test {
   protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "scratch_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        old_cwd_ = fs::current_path();
        fs::current_path(base_);
        setenv("TZ", "UTC0", 1);
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        fs::remove_all(base_);
    }

    fs::path path(const std::string& relative) const { return base_ / relative; }

    void write(const std::string& relative, const std::string& content) {
        fs::create_directories(path(relative).parent_path());
        std::ofstream(path(relative), std::ios::binary) << content;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& relative) const {
        return fs::exists(fs::symlink_status(path(relative)));
    }
    void make_read_only(const std::string& relative) {
        fs::permissions(path(relative), fs::perms::owner_write, fs::perm_options::remove);
    }

    // Every entry below `relative`: its kind, permissions, and a file's contents or a link's
    // target, so that a test can show that nothing changed.
    std::map<std::string, std::string> picture(const std::string& relative = "") const {
        std::map<std::string, std::string> out;
        fs::path top = relative.empty() ? base_ : path(relative);
        for (auto it = fs::recursive_directory_iterator(top); it != fs::end(it); ++it) {
            const fs::path& p = it->path();
            fs::file_status status = fs::symlink_status(p);
            std::string what = std::to_string(static_cast<int>(status.type())) + " " +
                               std::to_string(static_cast<int>(status.permissions())) + " ";
            if (fs::is_symlink(status)) {
                what += fs::read_symlink(p).string();
            } else if (fs::is_regular_file(status)) {
                what += read(fs::relative(p, base_).string());
            }
            out[fs::relative(p, base_).string()] = what;
        }
        return out;
    }

    fs::path base_;
    fs::path old_cwd_;
};

}  // namespace scratch
