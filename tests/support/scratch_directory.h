// SPDX-License-Identifier: Apache-2.0
// A scratch directory for tests and benchmarks: a fresh directory under $TMPDIR (or /tmp),
// removed with everything in it, write-protected entries included, when the object goes. It
// needs no test framework, so that the benchmarks use it too.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

class ScratchDirectory {
   public:
    // Makes <tmp>/<stem>-XXXXXX. Throws std::runtime_error when it cannot.
    explicit ScratchDirectory(const std::string& stem = "zem-test") {
        const char* tmp = ::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch directory " + pattern);
        }
        path_ = buffer.data();
    }
    ~ScratchDirectory() { remove_tree(path_); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // The path of `relative` inside the directory.
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

    // Removes `path` and everything below it; write-protected entries are made writable first,
    // so that they can go. Nothing happens for an empty path or one that is not there.
    static void remove_tree(const std::filesystem::path& path) {
        if (path.empty()) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink()) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(path, ec);
    }

   private:
    std::filesystem::path path_;
};
