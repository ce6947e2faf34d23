// SPDX-License-Identifier: Apache-2.0
// The scenario steps that lay out the control's window telegrams: the bytes each one sends,
// and the lines zemsim refuses at start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/registry.h"
#include "sim/script.h"
#include "testkit/bytes.h"

namespace {

TEST(SimWindowSteps, TelegramsAsTheyTravel) {
    struct Case {
        std::string line;
        const char* mnemonic;
        Bytes payload;
    } cases[] = {
        {"text-window 100 400 200 96 1 2", "S_WD", {5, 1, 0, 100, 1, 144, 0, 200, 0, 96, 2}},
        {"field-window 20 300 400 150 4 5 6 7 10,200 300,65535",
         "S_WD",
         {1, 4, 0, 20, 1, 44, 1, 144, 0, 150, 5, 6, 7, 2, 0, 10, 0, 200, 1, 44, 0xff, 0xff}},
        {"field-window 0 0 0 0 0 0 0 0", "S_WD", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"text-piece 3 first \"A b\"", "S_SE", {3, 0, 5, 'A', ' ', 'b'}},
        {"text-piece 3 next \"\"", "S_SE", {3, 0, 0}},
        {"field-piece 7 2 first 0a0B0c0d", "S_SE", {7, 2, 1, 2, 0x0a, 0x0b, 0x0c, 0x0d}},
        {"field-piece 7 2 next ffff", "S_SE", {7, 2, 0, 1, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SimScript script;
        std::string error;
        ASSERT_TRUE(sim_parse_script(c.line, "", sim_registry(), script, error)) << error;
        ASSERT_EQ(script.steps.size(), 1u);
        EXPECT_EQ(script.steps[0].kind, ScriptStep::Kind::kSend);
        EXPECT_EQ(script.steps[0].mnemonic, c.mnemonic);
        EXPECT_EQ(script.steps[0].payload, c.payload);
    }
}

TEST(SimWindowSteps, FaultyLinesAreRefused) {
    std::string positions;
    for (int i = 0; i < 60; ++i) positions += " 1,1";
    const std::string faulty[] = {
        "text-window 1 2 3 4 5",                     // a byte missing
        "text-window 1 2 3 65536 5 6",               // a size out of range
        "text-window 1 2 3 4 256 6",                 // a byte out of range
        "field-window 1 2 3 4 5 6 7 8 10",           // a position without its y
        "field-window 1 2 3 4 5 6 7 8 1,-1",         // a negative coordinate
        "field-window 1 2 3 4 5 6 7 8" + positions,  // more than one telegram holds
        "text-piece 3 later \"x\"",                  // neither first nor next
        "text-piece 256 first \"x\"",                // no window number
        "text-piece 3 first \"" + std::string(250, 'x') + "\"",
        "field-piece 7 0 first 0a",    // half a unit
        "field-piece 7 0 first",       // no data
        "field-piece 7 0 first 0g0h",  // no hex
        "field-piece 7 0 first " + std::string(4 * 125, '0'),
    };
    for (const std::string& line : faulty) {
        SCOPED_TRACE(line.substr(0, 60));
        SimScript script;
        std::string error;
        EXPECT_FALSE(sim_parse_script(line, "", sim_registry(), script, error));
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

}  // namespace
