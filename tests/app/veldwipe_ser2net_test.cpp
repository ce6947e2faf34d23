// SPDX-License-Identifier: Apache-2.0
// The erase tool against the simulated control behind a real ser2net: the simulator on a
// pseudo-terminal, ser2net serving that pseudo-terminal on a loopback port, the tool's COM1
// set to the network name. With RFC 2217 the baud detection finds the simulator's rate
// through the rate changes that ser2net carries out on the pseudo-terminal; with raw TCP the
// rate is ser2net's own, and the tool is given it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/usage_example.h"
#include "tests/support/ser2net.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/tool_fixture.h"
#include "tests/support/tool_process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCode = kToolCode;

class VeldwipeSer2net : public ToolAgainstSim {
   protected:
    void SetUp() override {
        write_local("DELLIST.ERA", kUsageExampleFile);
        root_.add_file("PLC:CYCLE.SYS", "cycles", true);
        root_.add_file("PLC:SOFTKEYS.SYS", "keys", true);
        root_.add_file("PLC:MAIN.PLC", "main");
    }
    // Runs the usage example on COM1 = `device`, answering the one question with y.
    int run(const std::string& device, std::vector<std::string> args, std::string& output) {
        ToolProcess::Options o =
            tool_options(std::move(args), {{"ZEM_COM1", device}, {"VELDWIPE_ACCESS_CODE", kCode}});
        return run_tool(o, "y", output, 20000);
    }

    void expect_example_done(const SimControl& sim, const std::string& output,
                             const std::string& baud) {
        EXPECT_NE(output.find("Baudrate: " + baud), std::string::npos) << output;
        EXPECT_NE(output.find("\nPLC:CYCLE.SYS erased\n"), std::string::npos) << output;
        EXPECT_NE(output.find("\nPLC:SOFTKEYS.SYS erased\n"), std::string::npos) << output;
        EXPECT_FALSE(root_.exists("PLC:CYCLE.SYS"));
        EXPECT_FALSE(root_.exists("PLC:SOFTKEYS.SYS"));
        EXPECT_TRUE(root_.exists("PLC:MAIN.PLC"));
        EXPECT_EQ(mnemonics_of(pc_telegrams_of(sim)),
                  (std::vector<std::string>{"A_LG", "C_FA", "C_FD", "C_FA", "C_FD", "A_LO"}));
    }
};

TEST_F(VeldwipeSer2net, Rfc2217BaudDetectionFindsTheControlsRate) {
    SimControl sim({"--baud", "19200", "--access-code", kCode}, root_.path());
    // ser2net opens the port at 9600: the first probe goes out at a rate the control ignores.
    Ser2net server(sim.device(), Ser2net::Kind::kRfc2217, "9600n81");
    std::string output;
    EXPECT_EQ(run(server.url(), {"DELLIST.ERA"}, output), 0) << server.output();
    expect_example_done(sim, output, "19200");
    auto notes = sim.log_lines();
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "NOTE line set to 9600 baud, control listens at 19200: bytes ignored"),
              notes.end());
}

TEST_F(VeldwipeSer2net, RawTcpAtTheGivenRate) {
    SimControl sim({"--baud", "38400", "--access-code", kCode}, root_.path());
    Ser2net server(sim.device(), Ser2net::Kind::kRaw, "38400n81");
    std::string output;
    EXPECT_EQ(run(server.url(), {"DELLIST.ERA", "B38400"}, output), 0) << server.output();
    expect_example_done(sim, output, "38400");
}

TEST_F(VeldwipeSer2net, ServerThatStoppedIsACannotActivateError) {
    SimControl sim({"--baud", "9600", "--access-code", kCode}, root_.path());
    std::string url;
    {
        Ser2net server(sim.device(), Ser2net::Kind::kRfc2217);
        url = server.url();
    }
    std::string output;
    EXPECT_EQ(run(url, {"DELLIST.ERA"}, output), 1);
    EXPECT_NE(output.find("Error: "), std::string::npos) << output;
    EXPECT_TRUE(root_.exists("PLC:CYCLE.SYS"));
    EXPECT_TRUE(sim.telegram_lines().empty());
}

}  // namespace
