// SPDX-License-Identifier: Apache-2.0
// The demo of the README runs to its end against the simulated control and leaves the files
// it shows.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/scratch_directory.h"
#include "tests/remote/img_decoded.h"

namespace {

TEST(ZemDemo, RunsEveryCommandItShows) {
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    setenv("ZEM_BIN", bin.c_str(), 1);
    ScratchDirectory scratch("zem_demo");
    ProgramRun run = run_program({"bash", std::string(ZEM_SOURCE_DIR) + "/examples/zem-demo.sh"},
                                 scratch.str() + "/run");
    unsetenv("ZEM_BIN");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* shown : {"CYCLE.SYS", "{\"name\":\"0815.NC\"", "    screen.png\n",
                              "    backup/NC/PART1.H\n", "PLC:\\MAIN.PLC\t18\t"}) {
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("exit code"), std::string::npos) << run.out;
}

}  // namespace
