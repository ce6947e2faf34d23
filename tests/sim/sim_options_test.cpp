// SPDX-License-Identifier: Apache-2.0
// zemsim's command line: the answers that replace a handler's, the control's own telegrams,
// the fault that loses the PC's acknowledgement, and the options and handlers that topics
// register.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/registry.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the parser as if `args` followed "zemsim --root /r", so a case lists just the options it is
// about. The default registry is empty and knows no topic's options.
OptionsResult parse(std::vector<std::string> args, SimOptions& options, std::string& error,
                    const SimRegistry& registry = SimRegistry{}) {
    args.insert(args.begin(), {"zemsim", "--root", "/r"});
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, so they are taken after the insert, which
    // moves the strings, and hold until this function returns.
    for (std::string& a : args) argv.push_back(a.data());
    return sim_parse_options(static_cast<int>(argv.size()), argv.data(), registry, options, error);
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(SimOptions, AnswersInPlaceOfTheHandlers) {
    SimOptions o;
    std::string error;
    ASSERT_EQ(parse({"--reply", "R_DR=S_DR:0a,535f,T_FD", "--refuse", "C_FD=0", "--reply",
                     "C_FD=T_OK:", "--refuse=R_ST=255"},
                    o, error),
              OptionsResult::kRun)
        << error;
    // Four options leave three overrides, because C_FD is given twice. The later answer takes over
    // the earlier one's place, so C_FD stays at index 1, ahead of R_ST.
    ASSERT_EQ(o.overrides.size(), 3u);
    EXPECT_EQ(o.overrides[0].mnemonic, "R_DR");
    // Commas part the replies. "S_DR:0a" is a mnemonic with hex data, "535f" is plain hex for the
    // two bytes "S_", and "T_FD" is a mnemonic alone.
    EXPECT_EQ(o.overrides[0].replies,
              (std::vector<Bytes>{Bytes{'S', '_', 'D', 'R', 0x0a}, text("S_"), text("T_FD")}));
    // The later one for C_FD replaced the earlier.
    EXPECT_EQ(o.overrides[1].mnemonic, "C_FD");
    EXPECT_FALSE(o.overrides[1].refuse);
    // Nothing after the colon means no data, so the reply is the bare mnemonic.
    EXPECT_EQ(o.overrides[1].replies, std::vector<Bytes>{text("T_OK")});
    EXPECT_TRUE(o.overrides[2].refuse);
    // 255 is the highest code that fits a byte. It is given in the joined form, where the first
    // equals sign ends the option's name and the second belongs to the value.
    EXPECT_EQ(o.overrides[2].code, 255);
}

TEST(SimOptions, OwnTelegramsAndTheLostAcknowledgement) {
    SimOptions o;
    std::string error;
    ASSERT_EQ(parse({"--unsolicited", "M_SC:01000080@0.25", "--unsolicited", "M_DR@2", "--fault",
                     "lose-pc-ack=0.5,lose-pc-ack-at=3"},
                    o, error),
              OptionsResult::kRun)
        << error;
    ASSERT_EQ(o.unsolicited.size(), 2u);
    EXPECT_EQ(o.unsolicited[0].telegram, (Bytes{'M', '_', 'S', 'C', 1, 0, 0, 0x80}));
    // The time after @ is in seconds and is kept in milliseconds: 0.25 becomes 250, and 2 becomes
    // 2000.
    EXPECT_EQ(o.unsolicited[0].after_ms, 250);
    EXPECT_EQ(o.unsolicited[1].telegram, text("M_DR"));
    EXPECT_EQ(o.unsolicited[1].after_ms, 2000);
    // 0.5 has an exact binary form, so comparing for equality holds.
    EXPECT_EQ(o.faults.lose_pc_ack, 0.5);
    EXPECT_EQ(o.faults.lose_pc_ack_at, 3u);
}

// Several values lie just past a limit: 256 as a code, 0 and 253 for a range of 1 to 252, 0 for a
// count that starts at 1, 2 as a probability. Others are incomplete, such as an odd hex digit, a
// reply missing after the comma, or an own telegram without its time.
TEST(SimOptions, FaultyValuesAreRefused) {
    const std::vector<std::vector<std::string>> faulty = {
        {"--refuse", "C_FD=256"},
        {"--refuse", "CFD=1"},
        {"--refuse", "C_FD"},
        {"--reply", "R_DR=S_DR:0"},
        {"--reply", "R_DR="},
        {"--reply", "R_DR=zz"},
        {"--reply", "R_DR=S_DR:0a,"},
        {"--reply", "R_DR=" + std::string(2050, 'a')},
        {"--unsolicited", "C_FD@1"},
        {"--unsolicited", "M_SC:01"},
        {"--unsolicited", "M_SC@-1"},
        {"--unsolicited", "M_SC:0@1"},
        {"--fault", "lose-pc-ack-at=0"},
        {"--fault", "lose-pc-ack=2"},
        {"--piece", "0"},
        {"--piece", "253"},
        {"--label", ""},
    };
    SimRegistry registry;
    // Both options must be known to the parser, or their cases would be refused for the name and
    // not for the value.
    registry.add(SimTopicOption{"--piece", "N", "data bytes per telegram", 1, 252, "252"});
    // With the bounds 1 and 0 no number could be in range; options declared this way take text. An
    // empty text is still refused.
    registry.add(SimTopicOption{"--label", "TEXT", "a label", 1, 0, "none"});
    for (const auto& args : faulty) {
        // A fresh message for each case, so that the check below cannot pass on one left by the
        // case before.
        SimOptions o;
        std::string error;
        EXPECT_EQ(parse(args, o, error, registry), OptionsResult::kError)
            << args[0] << " " << args[1];
        EXPECT_FALSE(error.empty());
    }
}

TEST(SimOptions, TopicsAddOptionsAndHandlers) {
    SimRegistry registry;
    registry.add(SimTopicOption{"--piece", "N", "data bytes per telegram", 1, 252, "252"});
    registry.add(SimTopicOption{"--label", "TEXT", "a label", 1, 0, "none"});
    SimOptions o;
    std::string error;
    ASSERT_EQ(parse({"--piece", "100"}, o, error, registry), OptionsResult::kRun) << error;
    // An option that was not given is there too, with its default, so "--label" reads "none".
    EXPECT_EQ(o.settings,
              (std::map<std::string, std::string>{{"--piece", "100"}, {"--label", "none"}}));
    EXPECT_TRUE(sim_check_topic_options(registry, error));
    const std::string usage = sim_usage(registry);
    EXPECT_NE(usage.find("--piece N"), std::string::npos);
    EXPECT_NE(usage.find("data bytes per telegram (default 252)"), std::string::npos);

    // A name taken twice, or one a built-in option has, is a problem zemsim reports at start.
    registry.add(SimTopicOption{"--piece", "N", "again", 1, 2, "1"});
    registry.add(SimHandler{"C_XX", SimAccess::kAnyone, [](SimRequest&) {}});
    registry.add(SimHandler{"C_XX", SimAccess::kLoggedIn, [](SimRequest&) {}});
    registry.add(SimHandler{"C_X", SimAccess::kAnyone, [](SimRequest&) {}});
    // The second "--piece", the second C_XX and the three-letter C_X make one problem each.
    EXPECT_EQ(registry.problems().size(), 3u);
    // The lookup takes a whole telegram and compares its first four bytes, so "data" plays no
    // part. The first C_XX registered stays in force, hence kAnyone and not kLoggedIn.
    ASSERT_NE(registry.find_handler(reinterpret_cast<const std::uint8_t*>("C_XXdata"), 8), nullptr);
    EXPECT_EQ(registry.find_handler(reinterpret_cast<const std::uint8_t*>("C_XXdata"), 8)->access,
              SimAccess::kAnyone);
    // Three bytes are too short to hold a mnemonic, so nothing is found.
    EXPECT_EQ(registry.find_handler(reinterpret_cast<const std::uint8_t*>("C_X"), 3), nullptr);
    registry.add(SimTopicOption{"--root", "DIR", "clash", 1, 0, "x"});
    // A clash with a built-in option is found by this check; the same call passed above, before
    // "--root" was added.
    EXPECT_FALSE(sim_check_topic_options(registry, error));
    EXPECT_NE(error.find("--root"), std::string::npos);
}

// A topic's own check of a value ends the parse like a faulty value; an option without a
// default shows none in the help.
TEST(SimOptions, ATopicChecksItsValues) {
    SimRegistry registry;
    // The function sets its message even for a value it accepts. What it returns decides: "here"
    // passes, "missing" ends the parse, and the parser puts the option's name before the message.
    registry.add(SimTopicOption{"--records", "FILE", "the records", 1, 0, "",
                                [](const std::string& value, std::string& error) {
                                    error = "cannot read " + value;
                                    return value != "missing";
                                }});
    SimOptions o;
    std::string error;
    ASSERT_EQ(parse({"--records", "here"}, o, error, registry), OptionsResult::kRun) << error;
    EXPECT_EQ(o.settings.at("--records"), "here");
    SimOptions refused;
    EXPECT_EQ(parse({"--records", "missing"}, refused, error, registry), OptionsResult::kError);
    EXPECT_EQ(error, "--records: cannot read missing");
    const std::string usage = sim_usage(registry);
    // The line break right after the description shows that no default is printed behind it.
    EXPECT_NE(usage.find("the records\n"), std::string::npos) << usage;
}

}  // namespace
