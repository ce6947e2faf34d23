// SPDX-License-Identifier: Apache-2.0
#include "zem/control_path.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "tool/control_text.h"

namespace {

// Rewrites, cuts and joins control paths as plain strings, without asking the control. Cutting
// looks for the backslash and the colon alone, so a path typed with slashes has to go through
// zem_control_path first; options given to zem_take_control_paths get that while the command line
// is parsed.
constexpr char kSeparator = '\\';
constexpr char kDriveEnd = ':';

bool ends_a_directory(char c) {
    return c == kSeparator || c == kDriveEnd;
}

}  // namespace

std::string zem_control_path(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', kSeparator);
    return out;
}

ZemControlSplit zem_split_control_path(const std::string& path) {
    std::size_t cut = path.find_last_of("\\:");
    if (cut == std::string::npos) return {"", path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

std::string zem_control_directory(const std::string& directory) {
    if (directory.size() < 2 || directory.back() != kSeparator) return directory;
    if (directory[directory.size() - 2] == kDriveEnd) return directory;
    return directory.substr(0, directory.size() - 1);
}

std::string zem_join_control_path(const std::string& directory, const std::string& name) {
    if (directory.empty() || ends_a_directory(directory.back())) return directory + name;
    return directory + kSeparator + name;
}

CLI::Option* zem_take_control_paths(CLI::Option* option) {
    return option->transform(CLI::Validator(
        [](std::string& value) {
            std::string latin1;
            std::string bad;
            // The text returned is CLI11's error and an empty one means success, so value is
            // replaced only once the whole path has converted.
            if (!tool_utf8_to_latin1(zem_control_path(value), latin1, &bad)) {
                return "the control's names cannot hold \"" + bad + "\"";
            }
            value = latin1;
            return std::string();
        },
        "CONTROL PATH"));
}
