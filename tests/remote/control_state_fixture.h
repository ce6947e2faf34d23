// SPDX-License-Identifier: Apache-2.0
// A link connection on the in-memory device under the virtual clock and a fake keyboard, with
// a TestControl at the far end; the library's state that these tests change is put back to
// its start values before and after each test.
#pragma once

#include "link/link.h"
#include "remote/lb_queue.h"
#include "remote/request.h"
#include "remote/windows.h"
#include "tests/remote/line_fixture.h"

inline void reset_control_state() {
    link_reset_state();
    cmd_options = 0;
    cmd_lb_queue_close();
    win_free_lists();
    win_set_scaling(1);
}

class ControlStateTest : public OnTheLine<> {
   protected:
    void SetUp() override {
        reset_control_state();
        OnTheLine::SetUp();
    }
    void TearDown() override {
        OnTheLine::TearDown();
        reset_control_state();
    }
};
