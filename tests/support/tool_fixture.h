// SPDX-License-Identifier: Apache-2.0
// A tool (veldwipe or zem) run as a program against the simulated control on a
// pseudo-terminal, in a scratch work directory of its own: what it printed, its exit code,
// what crossed the line (from the simulator's log), what is left on the control.
//
//     class MyRun : public ToolAgainstSim {};           // or a subclass that names zem
//     TEST_F(MyRun, ErasesTheFile) {
//         root_.add_file("PLC:A.SYS");
//         start_sim();                                   // with the access code kToolCode
//         write_local("DELLIST.ERA", "PLC:A.SYS\n");
//         ToolResult r = run_to_end(tool_options({"DELLIST.ERA"}), "y");
//         EXPECT_EQ(pc_mnemonics(), (std::vector<std::string>{"A_LG", ...}));
//     }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_directory.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/tool_process.h"

// The access code the simulator is started with, and the tools are given.
constexpr char kToolCode[] = "40219";

struct ToolResult {
    int code = -1;
    std::string out;
    std::string err;
};

// The PC's telegrams in a simulator's log: "A_LG 46494c45..." and so on, and their mnemonics
// alone.
inline std::vector<std::string> pc_telegrams_of(const SimControl& sim) {
    std::vector<std::string> out;
    for (const std::string& line : sim.telegram_lines()) {
        if (line.rfind("PC>CTL ", 0) == 0) out.push_back(line.substr(7));
    }
    return out;
}
inline std::vector<std::string> mnemonics_of(const std::vector<std::string>& telegrams) {
    std::vector<std::string> out;
    for (const std::string& t : telegrams) out.push_back(t.substr(0, 4));
    return out;
}

class ToolAgainstSim : public ::testing::Test {
   protected:
    // `program` is the tool beside the test program ("veldwipe" or "zem").
    explicit ToolAgainstSim(std::string program = "veldwipe") : program_(std::move(program)) {}

    void TearDown() override { sim_.reset(); }

    // Starts the simulator on root_ with `args` and the access code kToolCode.
    void start_sim(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--access-code", kToolCode});
        sim_ = std::make_unique<SimControl>(args, root_.path());
    }
    SimControl& sim() { return *sim_; }

    // The options of a run of the tool in the work directory with `args` and the settings
    // `env` (the test's own ZEM_ settings are never passed on).
    ToolProcess::Options tool_options(std::vector<std::string> args,
                                      std::map<std::string, std::string> env = {}) const {
        ToolProcess::Options o;
        o.program = program_;
        o.args = std::move(args);
        o.env = std::move(env);
        o.directory = work_.string();
        return o;
    }

    // Runs the tool to its end with `input` on standard input, then its end.
    static ToolResult run_to_end(const ToolProcess::Options& options, const std::string& input = {},
                                 int timeout_ms = 20000) {
        ToolProcess tool(options);
        tool.write_input(input);
        tool.close_input();
        ToolResult result;
        result.code = tool.wait(timeout_ms);
        result.out = tool.output();
        result.err = tool.error_output();
        return result;
    }

    std::vector<std::string> pc_telegrams() const { return pc_telegrams_of(*sim_); }
    std::vector<std::string> pc_mnemonics() const { return mnemonics_of(pc_telegrams()); }

    // Writes the file `name` of the work directory.
    void write_local(const std::string& name, const std::string& content) const {
        std::ofstream(work_ / name, std::ios::binary) << content;
    }

    std::string program_;
    SimRoot root_;
    std::unique_ptr<SimControl> sim_;
    ScratchDirectory work_directory_{"tool_e2e"};
    std::filesystem::path work_ = work_directory_.path();
};
