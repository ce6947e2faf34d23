// SPDX-License-Identifier: Apache-2.0
// The copy of the control's windows filled from a scenario the simulated control plays: state
// changes that name windows the PC does not know yet (fetched on the spot), a text window and a
// window of fields, contents in pieces, and the control's 108 in the middle of the contents.
// The scenario expects every telegram of the PC, so its end ("SCRIPT done", exit code 0) also
// shows that the library spoke as it should.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "remote/access.h"
#include "remote/windows.h"
#include "testkit/bytes.h"
#include "tests/e2e/sim_link.h"

namespace {

const char kScenario[] = R"(wait-for A_LG
# Which windows changed? Window 3, which the PC does not know: it fetches it first.
expect R_SW 0
send S_SW 0 3
expect T_BD 107
expect R_WD 3
text-window 100 400 200 96 1 2
expect T_OK
send T_FD
# Asked anew: window 3 again, then window 7, also new.
expect R_SW 0
send S_SW 0 3
expect T_OK
send S_SW 3 7
expect T_BD 107
expect R_WD 7
field-window 20 300 400 150 4 5 6 7 10,200 110,200 210,200
expect T_OK
send T_FD
expect R_SW 0
send S_SW 0 3
expect T_OK
send S_SW 0 7
expect T_OK
send T_FD
# The contents, in pieces; window 7 changes its state before they are all sent.
expect R_SE 1
text-piece 3 first "Spindle "
expect T_OK
text-piece 3 next "load 80%"
expect T_OK
field-piece 7 0 first 00010002
expect T_OK
field-piece 7 0 next 0003
expect T_OK
field-piece 7 2 first 0a0b
expect T_OK
# a field window 7 does not have: passed over
field-piece 7 5 first ffff
expect T_OK
send T_ER 108
# The PC asks again which windows changed, and then for the contents.
expect R_SW 0
send S_SW 0 7
expect T_OK
send T_FD
expect R_SE 1
field-piece 7 1 first 00aa00bb
expect T_OK
send T_FD
)";

class WindowsE2e : public SimLinkTest {
   protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        win_free_lists();
    }
    void TearDown() override {
        win_free_lists();
        SimLinkTest::TearDown();
    }

    static Bytes field_data(const CtrlWindowField& field) {
        return Bytes(field.data.get(), field.data.get() + 2 * field.data_length);
    }
};

TEST_F(WindowsE2e, WindowScriptIsReproducedInTheStore) {
    const std::string script = root_.path() + "/windows.txt";
    std::ofstream(script) << kScenario;
    SimControl sim({"--script", script}, root_.path());
    open_link(sim);
    ASSERT_EQ(win_scaling, 1);

    ASSERT_EQ(cmd_login("SCREEN"), kLinkOk);
    // The scenario takes the PC's next telegram as its own only once it has moved on from
    // waiting for the login; a request that came before that would be served instead.
    ASSERT_TRUE(sim.wait_for_line("SCRIPT line 3: expect R_SW 0", 5000));
    EXPECT_EQ(cmd_read_window_states(0), kLinkOk);
    EXPECT_EQ(cmd_read_window_contents(1), kPcWindowStateChanged);
    const CtrlWindow* fields = win_find(7);
    ASSERT_NE(fields, nullptr);
    // 108 came after window 7's last piece: its contents flag is cleared.
    EXPECT_EQ(fields->state, kWinStateChanged);
    EXPECT_EQ(cmd_read_window_states(0), kLinkOk);
    EXPECT_EQ(cmd_read_window_contents(1), kLinkOk);
    EXPECT_TRUE(sim.wait_for_line("SCRIPT done", 5000)) << sim.log_lines().back();

    const CtrlWindow* text = win_first();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->number, 3);
    EXPECT_EQ(text->next.get(), fields);
    EXPECT_EQ(fields->next, nullptr);

    // The control's y 400 from the bottom of 490 lines is 88 from the top of 480; a height of
    // 96 lines is 94.
    EXPECT_EQ(text->kind, kWinKindText);
    EXPECT_EQ(text->state, kWinStateChanged | kWinContentsReceived);
    EXPECT_EQ(
        std::vector<int>({text->x, text->y, text->width, text->height, text->byte_a, text->byte_b}),
        std::vector<int>({100, 88, 200, 94, 1, 2}));
    EXPECT_EQ(std::string(text->text.get(), text->text.get() + text->text_length),
              "Spindle load 80%");

    EXPECT_EQ(fields->kind, kWinKindFields);
    EXPECT_EQ(fields->state, kWinStateChanged | kWinContentsReceived);
    EXPECT_EQ(std::vector<int>({fields->x, fields->y, fields->width, fields->height, fields->byte_a,
                                fields->byte_b, fields->byte_d, fields->byte_c}),
              std::vector<int>({20, 186, 400, 147, 4, 5, 6, 7}));
    ASSERT_EQ(fields->field_count, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields->fields[i].x, 10 + 100 * i);
        EXPECT_EQ(fields->fields[i].y, 196);  // a length: scaled, not mapped
        EXPECT_EQ(fields->fields[i].updated, 1);
    }
    EXPECT_EQ(field_data(fields->fields[0]), (Bytes{0, 1, 0, 2, 0, 3}));
    EXPECT_EQ(field_data(fields->fields[1]), (Bytes{0, 0xaa, 0, 0xbb}));
    EXPECT_EQ(field_data(fields->fields[2]), (Bytes{0x0a, 0x0b}));

    ASSERT_EQ(cmd_logout(""), kLinkOk);
    close_link();
    EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
