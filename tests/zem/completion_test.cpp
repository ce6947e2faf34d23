// SPDX-License-Identifier: Apache-2.0
// The bash completion of zem, run in bash against the built program: commands, the common
// options and a command's own, the values of the port, and local paths.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/app/tool_process.h"

namespace {

// The completions bash offers for the command line `words`, the last word being completed;
// one per line, sorted.
std::string completions(const std::string& words) {
    const std::string script = std::string(ZEM_SOURCE_DIR) + "/packaging/bash-completion/zem";
    const std::string program = tool_program_path("zem");
    std::string command = "bash -c 'source \"" + script + "\"; " + "COMP_WORDS=(" + words +
                          "); COMP_WORDS[0]=\"" + program + "\"; " +
                          "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zem; " +
                          "printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    pclose(pipe);
    return out;
}

TEST(BashCompletion, OffersCommandsOptionsValuesAndPaths) {
    struct Case {
        std::string words;
        std::string offered;
    };
    const Case cases[] = {
        {"zem g", "get\n"},
        {"zem d", "df\ndnc\ndump\n"},
        {"zem --ret", "--retries\n"},
        {"zem get --fo", "--force\n"},
        {"zem -v put --no", "--no-clobber\n"},
        {"zem -P COM", "COM1\nCOM2\nCOM3\nCOM4\n"},
        {"zem --baud 1152", "115200\n"},
        {"zem put " + std::string(ZEM_SOURCE_DIR) + "/packaging/bash-comp",
         std::string(ZEM_SOURCE_DIR) + "/packaging/bash-completion\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(completions(c.words), c.offered) << c.words;
}

}  // namespace
