// SPDX-License-Identifier: Apache-2.0
// Line input from the keyboard with echo, on the fake keyboard and the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/fake_keyboard.h"
#include "platform/keyboard.h"
#include "platform/virtual_clock.h"
#include "screen/window.h"
#include "tests/screen/screen_fixture.h"

namespace {

constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kLeft = kPlatKeyBase + 0x4B;
constexpr int kF1 = kPlatKeyBase + 0x3B;

class InputLine : public ScreenTest {
   protected:
    void type(const std::vector<int>& keys) {
        for (int k : keys) keys_->press(k);
    }
    std::uint32_t bells() const { return scr_frame().bells; }

    ScopedVirtualClock clock_;
    ScopedFakeKeyboard keys_;
    char buffer_[16];
};

TEST_F(InputLine, BeepsAtTheLimitAndTakesBackspace) {
    scr_put_text(10, 4, 0x1E, "______");
    scr_goto(10, 4);
    type({'A', 'B', 'C', 'D', kBackspace, 'E', kEnter});
    std::uint32_t before = bells();
    std::memset(buffer_, 'x', sizeof buffer_);
    EXPECT_EQ(scr_input_line(buffer_, 3, 0), 3);
    EXPECT_STREQ(buffer_, "ABE");
    EXPECT_EQ(bells() - before, 1u);
    // The echo keeps the field's attribute; Backspace left a space where C was.
    EXPECT_EQ(chars(10, 4, 6), "ABE___");
    EXPECT_EQ(attr(11, 4), 0x1E);
    std::uint16_t col = 0, row = 0;
    scr_where(col, row);
    EXPECT_EQ(col, 13);
    EXPECT_EQ(row, 4);
}

TEST_F(InputLine, BackspaceErasesTheEcho) {
    scr_goto(0, 0);
    type({'A', 'B', kBackspace, kBackspace, kBackspace, kEnter});
    EXPECT_EQ(scr_input_line(buffer_, 5, 0), 0);
    EXPECT_STREQ(buffer_, "");
    EXPECT_EQ(chars(0, 0, 2), "  ");
}

TEST_F(InputLine, EscapeCancelsAtAnyPoint) {
    for (int typed = 0; typed <= 3; ++typed) {
        SetUp();
        for (int i = 0; i < typed; ++i) keys_->press('a' + i);
        keys_->press(kEscape);
        EXPECT_EQ(scr_input_line(buffer_, 5, 0), -1);
        EXPECT_STREQ(buffer_, "");
    }
}

TEST_F(InputLine, UpperCaseAndKeysWithoutCharacter) {
    scr_goto(0, 0);
    type({'a', kLeft, 'b', kF1, '1', 'c', kEnter});
    EXPECT_EQ(scr_input_line(buffer_, 10, 1), 4);
    EXPECT_STREQ(buffer_, "AB1C");
    EXPECT_EQ(chars(0, 0, 5), "AB1C ");
}

// Beyond column 79 the characters still enter the buffer; nothing is written off the screen.
TEST_F(InputLine, EchoStopsAtTheRowEnd) {
    scr_goto(78, 3);
    type({'x', 'y', 'z', kEnter});
    EXPECT_EQ(scr_input_line(buffer_, 5, 0), 3);
    EXPECT_STREQ(buffer_, "xyz");
    EXPECT_EQ(chars(78, 3, 2), "xy");
    EXPECT_EQ(chars(0, 4, 1), " ");
}

// The input sleeps until a key comes (the virtual clock runs to each key), and the end of the
// keyboard input ends it as Esc does.
TEST_F(InputLine, SleepsBetweenKeysAndEndsWithTheInput) {
    std::uint64_t start = clock_->now_ns();
    clock_->schedule_after_ms(3000, [this] { keys_->press('o'); });
    clock_->schedule_after_ms(9000, [this] { keys_->press('k'); });
    clock_->schedule_after_ms(12000, [this] { keys_->press(kEnter); });
    EXPECT_EQ(scr_input_line(buffer_, 5, 0), 2);
    EXPECT_STREQ(buffer_, "ok");
    EXPECT_GE(clock_->now_ns() - start, 12000000000ull);

    type({'a', 'b'});
    keys_->end_input();
    EXPECT_EQ(scr_input_line(buffer_, 5, 0), -1);
    EXPECT_STREQ(buffer_, "");
}

}  // namespace
