// SPDX-License-Identifier: Apache-2.0
// Plays arbitrary DOS paths, as the control could send them, into the local file helpers on a
// served drive, and checks that nothing outside the served directory is ever reached: every
// file a helper opens lies inside it, and the directory beside it (with the target of a link
// that points out) stays as it was. Also runs the wildcard matcher against a plain recursive
// one, and the wildcard target and long-name mapping against overruns.
//
// Input: one byte that chooses the operation, then the text (a path; for the wildcards a name,
// a zero byte and a pattern).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "local/dir_list.h"
#include "local/files.h"
#include "local/long_names.h"
#include "local/read_dir.h"
#include "local/root.h"
#include "local/wildcards.h"

namespace fs = std::filesystem;

namespace {

void check(bool condition) {
    if (!condition) abort();
}

struct Tree {
    std::string base;
    std::string root;
    std::string outside;
    LocRoot served;
};

Tree& tree() {
    static Tree* t = [] {
        auto* made = new Tree;
        std::string dir = "/tmp/local_path_fuzz_XXXXXX";
        if (!mkdtemp(dir.data())) abort();
        made->base = dir;
        made->root = dir + "/root";
        made->outside = dir + "/outside";
        fs::create_directories(made->root + "/NC/OLD");
        fs::create_directories(made->outside);
        std::ofstream(made->root + "/NC/P1.H") << "p1";
        std::ofstream(made->outside + "/secret.txt") << "secret";
        fs::create_directories(made->root + "/ABCDEFGH.$$D");
        std::ofstream(made->root + "/ABCDEFGH.$$D/IJK.H") << "long";
        fs::create_directory_symlink("../outside", made->root + "/escape");
        fs::create_symlink("../../outside/secret.txt", made->root + "/NC/link.h");
        mkfifo((made->root + "/fifo").c_str(), 0600);
        if (loc_root_serve(made->served, 'C', made->root.c_str()) != LocError::Ok) abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(tree().base, ignored);
        });
        return made;
    }();
    return *t;
}

// The directory beside the served one is untouched.
void check_outside(const Tree& t) {
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(t.outside)) {
        (void)e;
        ++entries;
    }
    check(entries == 1);
    std::ifstream in(t.outside + "/secret.txt");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    check(content == "secret");
    check((fs::status(t.outside + "/secret.txt").permissions() & fs::perms::owner_write) !=
          fs::perms::none);
}

// A stream a helper opened lies inside the served directory.
void check_inside(const Tree& t, std::FILE* stream) {
    if (!stream) return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
    std::string where = fs::read_symlink(link).string();
    check(where.compare(0, t.root.size() + 1, t.root + "/") == 0);
    std::fclose(stream);
}

bool same_letter(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
}

// Whether the name matches the pattern, by the table of every name suffix against every pattern
// suffix: plain, and polynomial however many stars the pattern holds (a recursive matcher takes
// exponential time on patterns such as "*?**?***"). Called with C texts, so both end at their
// first zero byte, as for the matcher under test.
bool reference_match(const std::string& n, const std::string& p) {
    // matches[i][j]: the name from i on matches the pattern from j on.
    std::vector<std::vector<bool>> matches(n.size() + 1, std::vector<bool>(p.size() + 1, false));
    matches[n.size()][p.size()] = true;
    for (std::size_t i = n.size() + 1; i-- > 0;) {
        for (std::size_t j = p.size(); j-- > 0;) {
            if (p[j] == '*') {
                matches[i][j] = matches[i][j + 1] || (i < n.size() && matches[i + 1][j]);
            } else {
                matches[i][j] = i < n.size() && (p[j] == '?' || same_letter(p[j], n[i])) &&
                                matches[i + 1][j + 1];
            }
        }
    }
    return matches[0][0];
}

void check_wildcards(const std::string& text) {
    std::size_t zero = text.find('\0');
    std::string name = text.substr(0, zero).substr(0, 24);
    std::string pattern = zero == std::string::npos ? "*" : text.substr(zero + 1).substr(0, 12);
    std::string dotted = name.find('.') == std::string::npos ? name + "." : name;
    check(loc_wild_match(name.c_str(), pattern.c_str()) ==
          reference_match(dotted.c_str(), pattern.c_str()));
    for (std::size_t capacity : {1u, 8u, 13u, 40u}) {
        std::string out(capacity, '\x7f');
        loc_wild_target(name.c_str(), pattern.c_str(), out.data(), capacity);
        check(out.find('\0') != std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Tree& t = tree();
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 8 == 7) {
        check_wildcards(text);
        return 0;
    }
    std::string path = text.substr(0, text.find('\0'));
    const char* p = path.c_str();
    LocRoot& root = t.served;
    LocError why = LocError::Ok;

    char stored[kLocPathSize];
    if (loc_long_path(stored, sizeof stored, p)) check(std::strlen(stored) < sizeof stored);

    switch (data[0] % 8) {
        case 0:
            check_inside(t, loc_fopen(root, p, "rb", &why));
            break;
        case 1: {
            // A file created and dropped again: whatever it touched must be inside.
            LocNewFile file;
            if (loc_new_file_open(root, p, false, file) == LocError::Ok) {
                std::fputs("x", file.stream);
                loc_new_file_discard(file);
            }
            break;
        }
        case 2: {
            DirRecord info;
            if (loc_file_info(root, p, info) == LocError::Ok) {
                check(std::memchr(info.name, '\0', sizeof info.name) != nullptr);
            }
            loc_access(root, p, kLocAccessWrite);
            break;
        }
        case 3:
            if (loc_root_change_dir(root, p) == LocError::Ok) {
                check_inside(t, loc_fopen(root, "P1.H", "rb", &why));
                char current[kLocPathSize];
                check(loc_root_current_dir(root, current, sizeof current) == LocError::Ok);
                check(loc_root_change_dir(root, "\\") == LocError::Ok);
            }
            break;
        case 4: {
            LocDirSummary summary;
            loc_dir_free(LocDirList::Local);
            loc_read_dir(root, p, false, summary);
            loc_dir_free(LocDirList::Local);
            break;
        }
        case 5:
            if (loc_make_dir(root, p) == LocError::Ok)
                check(loc_remove_dir(root, p) == LocError::Ok);
            break;
        case 6:
            // Copied in and deleted again, made read-only and writable again: the tree ends as
            // it began.
            if (loc_copy(root, "\\NC\\P1.H", p) == kLocCopyDone) {
                check(loc_delete(root, p) == LocError::Ok);
            }
            if (loc_chmod(root, p, kLocPermitRead) == LocError::Ok) {
                check_outside(t);
                check(loc_chmod(root, p, kLocPermitRead | kLocPermitWrite) == LocError::Ok);
            }
            break;
    }
    check_outside(t);
    return 0;
}
