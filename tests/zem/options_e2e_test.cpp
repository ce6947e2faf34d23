// SPDX-License-Identifier: Apache-2.0
// What zem's common options change on the line, and the logout after a reply out of place in
// the middle of a series.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

// The data telegrams the PC sent.
std::vector<std::string> pc_data(const std::vector<std::string>& telegrams) {
    std::vector<std::string> data;
    for (const std::string& t : telegrams) {
        if (t.rfind("S_FL", 0) == 0) data.push_back(t);
    }
    return data;
}

// --keep-case keeps the names' small letters and nothing else: a text file still goes one line
// a telegram. --pack-lines packs them, with or without --keep-case.
TEST_F(ZemTool, KeepCaseKeepsNamesOnlyAndPackLinesPacks) {
    root_.add_directory("NC:");
    start_sim();
    write_local("p.h", "N10\nN20\nN30\n");
    struct Case {
        std::vector<std::string> options;
        std::size_t telegrams;
        const char* name_hex;  // the C_FL's name field
    } cases[] = {
        {{}, 3, "4e433a5c502e4800"},                               // NC:\P.H
        {{"--keep-case"}, 3, "4e433a5c702e6800"},                  // NC:\p.h
        {{"--pack-lines"}, 1, "4e433a5c502e4800"},                 // NC:\P.H
        {{"--keep-case", "--pack-lines"}, 1, "4e433a5c702e6800"},  // NC:\p.h
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"put", "-t", "p.h", "NC:\\p.h"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(args.back());
        ZemResult r = zem(args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> all = pc_telegrams();
        std::vector<std::string> run(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        EXPECT_EQ(pc_data(run).size(), c.telegrams);
        auto announce = std::find_if(run.begin(), run.end(),
                                     [](const std::string& t) { return t.rfind("C_FL", 0) == 0; });
        ASSERT_NE(announce, run.end());
        EXPECT_EQ(*announce, std::string("C_FL ") + c.name_hex);
        root_.add_directory("NC:");
        for (const char* name : {"NC:P.H", "NC:p.h"}) {
            if (root_.exists(name)) fs::remove(root_.host_path(name));
        }
    }
}

// A reply that does not fit the buffer (5) or is not the one expected (21), in the middle of a
// series, is an answer of a control that is still there: zem logs out after it.
TEST_F(ZemTool, LogsOutAfterAReplyOutOfPlaceInTheMiddleOfASeries) {
    const std::string oversized = "S_FL:" + std::string(2 * 300, 'a');
    struct Case {
        const char* name;
        std::string reply;
    } cases[] = {
        {"21", "R_FL=S_FL:41,T_OK"},
        {"5", "R_FL=S_FL:41," + oversized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.reset();
        root_.add_directory("NC:");
        start_sim({"--reply", c.reply});
        ZemResult r = zem({"get", "-t", "NC:\\A.H", "a.h"});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        std::vector<std::string> names = pc_mnemonics();
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "A_LO") << r.err;
        EXPECT_FALSE(fs::exists(work_ / "a.h"));
    }
}

}  // namespace
}  // namespace zem_test
