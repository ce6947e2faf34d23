// SPDX-License-Identifier: Apache-2.0
// zem run as a program against the simulated control on a pseudo-terminal (the tool fixture of
// tests/support/tool_fixture.h, set for zem): its exit code, what it printed on standard output
// and standard error, what crossed the line.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/bytes.h"
#include "tests/support/shell_terminal.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/tool_fixture.h"
#include "tests/support/tool_process.h"

namespace zem_test {

namespace fs = std::filesystem;

inline constexpr const char* kCode = kToolCode;

// A device that is not there: a run that must not open the port is pointed at it.
constexpr char kNoDevice[] = "/nonexistent/zem-test-port";

inline std::string hex(const std::string& bytes) {
    return hex_of(bytes);
}

// A text field of a telegram in hex: the text and its zero byte.
inline std::string text_hex(const std::string& text) {
    return hex_of(text) + "00";
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every path below `directory`, relative to it, sorted.
inline std::vector<std::string> local_listing(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        names.push_back(fs::relative(entry.path(), directory).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// How often `mnemonic` stands in `mnemonics`.
inline long count_of(const std::vector<std::string>& mnemonics, const std::string& mnemonic) {
    return std::count(mnemonics.begin(), mnemonics.end(), mnemonic);
}

using ZemResult = ToolResult;

// zem against the simulator (the fixture of every tool), COM1 the simulator or no device.
class ZemTool : public ToolAgainstSim {
   protected:
    ZemTool() : ToolAgainstSim("zem") {}

    // The options of a zem run in the work directory, COM1 the simulator (or no device).
    ToolProcess::Options options(std::vector<std::string> args,
                                 std::map<std::string, std::string> env = {}) {
        env.insert({"ZEM_COM1", sim_ ? sim_->device() : kNoDevice});
        return tool_options(std::move(args), std::move(env));
    }

    // Runs zem to its end with standard input at its end at once.
    ZemResult zem(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        return run_to_end(options(std::move(args), std::move(env)));
    }
};

// The same with a terminal as zem's standard input, set up as a shell leaves it.
class ZemOnTerminal : public ZemTool {
   protected:
    ShellTerminal terminal_;
};

}  // namespace zem_test
