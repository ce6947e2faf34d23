// SPDX-License-Identifier: Apache-2.0
// The scratch directory fixture for tests of local files: a ScratchDirectory that is the
// working directory while a test runs, times shown in UTC, with small helpers to make and read
// files and to take a picture of a whole tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "testkit/scratch_directory.h"
#include "tests/support/time_zone.h"

namespace scratch {

namespace fs = std::filesystem;

// Times of local files are shown in UTC while a test runs.
class ScratchDir : public ::testing::Test {
   protected:
    void SetUp() override {
        directory_ = std::make_unique<ScratchDirectory>("scratch");
        base_ = directory_->path();
        old_cwd_ = fs::current_path();
        fs::current_path(base_);
        utc_ = std::make_unique<ScopedTimeZone>("UTC0");
    }
    void TearDown() override {
        utc_.reset();
        fs::current_path(old_cwd_);
        directory_.reset();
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

   private:
    std::unique_ptr<ScratchDirectory> directory_;
    std::unique_ptr<ScopedTimeZone> utc_;
};

}  // namespace scratch
