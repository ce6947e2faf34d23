// zem run as a program against the simulated control on a pseudo-terminal: its exit code, what
// it printed on standard output and standard error, what crossed the line.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/tool_process.h"
#include "tests/support/bytes.h"
#include "tests/support/shell_terminal.h"
#include "tests/support/sim_fixture.h"

namespace zem_test {

namespace fs = std::filesystem;

constexpr char kCode[] = "40219";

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

struct ZemResult {
    int code = -1;
    std::string out;
    std::string err;
};

class ZemTool : public ::testing::Test {
   protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zem_e2e_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
    }
    void TearDown() override {
        sim_.reset();
        fs::remove_all(work_);
    }

    void start_sim(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--access-code", kCode});
        sim_ = std::make_unique<SimControl>(args, root_.path());
    }
    SimControl& sim() { return *sim_; }

    // The options of a zem run in the work directory, COM1 the simulator (or no device).
    ToolProcess::Options options(std::vector<std::string> args,
                                 std::map<std::string, std::string> env = {}) {
        ToolProcess::Options o;
        o.program = "zem";
        o.args = std::move(args);
        o.env = {{"ZEM_COM1", sim_ ? sim_->device() : kNoDevice}};
        for (const auto& [name, value] : env) o.env[name] = value;
        o.directory = work_.string();
        return o;
    }

    // Runs zem to its end with standard input at its end at once.
    ZemResult zem(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        ToolProcess tool(options(std::move(args), std::move(env)));
        tool.close_input();
        ZemResult result;
        result.code = tool.wait(20000);
        result.out = tool.output();
        result.err = tool.error_output();
        return result;
    }

    // The PC's telegrams in the simulator's log: "A_LG 46494c45..." and so on.
    std::vector<std::string> pc_telegrams() const {
        std::vector<std::string> out;
        for (const std::string& line : sim_->telegram_lines()) {
            if (line.rfind("PC>CTL ", 0) == 0) out.push_back(line.substr(7));
        }
        return out;
    }
    std::vector<std::string> pc_mnemonics() const {
        std::vector<std::string> out;
        for (const std::string& t : pc_telegrams()) out.push_back(t.substr(0, 4));
        return out;
    }

    void write_local(const std::string& name, const std::string& content) {
        std::ofstream(work_ / name, std::ios::binary) << content;
    }

    SimRoot root_;
    std::unique_ptr<SimControl> sim_;
    fs::path work_;
};

// The same with a terminal as zem's standard input, set up as a shell leaves it.
class ZemOnTerminal : public ZemTool {
   protected:
    ShellTerminal terminal_;
};

}  // namespace zem_test
