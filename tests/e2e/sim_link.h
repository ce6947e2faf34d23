// End-to-end tests of the remote operations: the library's link to the simulated control over
// a pseudo-terminal, in a scratch directory that is the working directory while a test runs.
// The keyboard is a fake one, so no key ends a wait and the ESC checks see none.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "tests/support/bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sim_fixture.h"

class SimLinkTest : public scratch::ScratchDir {
   protected:
    // Opens COM1 on the simulator's line at its default rate.
    void open_link(SimControl& sim) {
        ::setenv("ZEM_COM1", sim.device().c_str(), 1);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        opened_ = true;
    }
    void close_link() {
        if (opened_) link_close();
        opened_ = false;
    }
    void TearDown() override {
        close_link();
        ::unsetenv("ZEM_COM1");
        ScratchDir::TearDown();
    }

    ScopedFakeKeyboard keyboard_;
    bool opened_ = false;
};
