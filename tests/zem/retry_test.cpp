// SPDX-License-Identifier: Apache-2.0
// The retry loop against the simulated control: a failure of the line is tried again on a
// connection opened and logged in again, until it succeeds or the retries are used up; a
// refusal, a local failure and a success are never repeated.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/errors.h"
#include "tests/support/sim_fixture.h"
#include "tool/login.h"
#include "zem/retry.h"
#include "zem/run.h"

namespace {

long logins(const SimControl& sim) {
    long count = 0;
    for (const std::string& line : sim.telegram_lines()) {
        if (line.rfind("PC>CTL A_LG", 0) == 0) ++count;
    }
    return count;
}

TEST(Retry, ALineFailureIsTriedAgainOnANewConnectionUntilItSucceedsOrTheRetriesAreUsed) {
    SimRoot root;
    root.add_directory("NC:");
    SimControl sim({}, root.path());
    struct Case {
        std::vector<std::uint16_t> results;  // what the attempts give, in turn
        int retries;
        std::uint16_t result;
        long attempts;
    };
    const Case cases[] = {
        {{kLinkNoResponse, kLinkOk}, 3, kLinkOk, 2},  // mended by a retry
        {{kZemSizeMismatch, kZemNotListed, kLinkOk}, 3, kLinkOk, 3},
        {{kCtlBadFileName, kLinkOk}, 3, kLinkOk, 2},  // a name that ran on past its lost end
        {{kLinkNoResponse, kLinkNoResponse}, 1, kLinkNoResponse, 2},  // retries used up
        {{kCtlNoSuchFile}, 3, kCtlNoSuchFile, 1},                     // a refusal
        {{kZemLocalFailed}, 3, kZemLocalFailed, 1},                   // a local failure
        {{kLinkOk}, 3, kLinkOk, 1},
    };
    for (const Case& c : cases) {
        ZemCommon common;
        common.device = sim.device();
        common.retries = c.retries;
        ZemRun run("get", common);
        ASSERT_EQ(run.open(kToolFileSystemLogin, nullptr), kLinkOk);
        long before = logins(sim);
        std::size_t attempt = 0;
        std::uint16_t result = zem_retry(run, "NC:\\A.BIN", [&] {
            return c.results[std::min(attempt++, c.results.size() - 1)];
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(static_cast<long>(attempt), c.attempts);
        // One login for each attempt after the first: the connection was opened again.
        EXPECT_EQ(logins(sim) - before, c.attempts - 1);
        run.close(result);
    }
}

}  // namespace
