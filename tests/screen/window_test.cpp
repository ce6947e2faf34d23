// SPDX-License-Identifier: Apache-2.0
// Framed windows and boxes: frames, titles, what is saved and restored, and clipping.
#include <gtest/gtest.h>

#include <memory>

#include "screen/window.h"
#include "tests/screen/screen_fixture.h"

namespace {

// Opens windows and boxes on a screen filled with a known pattern, then compares the cells with
// snapshots taken before. SetUp runs the base fixture first and then writes the pattern, so a
// snapshot taken at the start of a test holds it. The pattern is lower-case letters, which the
// frames, titles and blank interiors drawn here do not use, so the number of changed cells equals
// the area covered. Closing a window must bring the first snapshot back exactly. Tests that loop
// over cases call SetUp again for each case and reuse the same window object.
class Windows : public ScreenTest {
   protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A background that shows what a window covers and puts back.
        for (std::uint16_t i = 0; i < kScrCells; ++i) {
            // The attribute is the high byte and the character the low one. 80 is not a multiple
            // of 26, so each row starts two letters later than the one above, and cells restored
            // to the wrong row would show.
            scr_frame().cells[i] = static_cast<std::uint16_t>(0x0700 | ('a' + i % 26));
        }
    }
    std::unique_ptr<ScrWindow> window_ = std::make_unique<ScrWindow>();
    // Members are initialised in the order they are declared, so window_ must stay above this
    // reference, which is bound by dereferencing it.
    ScrWindow& w = *window_;
};

constexpr std::uint8_t kH = 0xCD;  // double horizontal line

std::string repeat(std::uint8_t c, int n) {
    return std::string(static_cast<std::size_t>(n), static_cast<char>(c));
}

TEST_F(Windows, MenuWindowFrameTitleAndRestore) {
    auto before = snapshot();
    scr_window_open(w, 10, 5, 6, 20, "MENU", 0x1F, 0x17);
    EXPECT_EQ(w.is_saved, 1);
    EXPECT_EQ(chars(10, 5, 20), "\xC9" + repeat(kH, 7) + "MENU" + repeat(kH, 7) + "\xBB");
    for (unsigned r = 6; r <= 9; ++r) {
        EXPECT_EQ(chars(10, r, 20), "\xBA" + std::string(18, ' ') + "\xBA") << r;
        EXPECT_EQ(attr(10, r), 0x1F);
        EXPECT_EQ(attr(11, r), 0x17);
    }
    EXPECT_EQ(chars(10, 10, 20), "\xC8" + repeat(kH, 18) + "\xBC");
    EXPECT_EQ(attr(15, 5), 0x1F);
    // 6 rows of 20 cells. The window takes columns 10 to 29 and rows 5 to 10, so column 30 is the
    // first one past it.
    EXPECT_EQ(changed(before, snapshot()).size(), 120u);
    // Just outside the window nothing changed.
    EXPECT_EQ(scr_get_cell(9, 5), before[5 * 80 + 9]);
    EXPECT_EQ(scr_get_cell(30, 10), before[10 * 80 + 30]);

    scr_window_close(w);
    EXPECT_EQ(w.is_saved, 0);
    EXPECT_TRUE(changed(before, snapshot()).empty());
}

TEST_F(Windows, TitlesAreCutAndCentred) {
    struct Case {
        std::uint16_t width;
        const char* title;
        std::string top;
    };
    // An interior of 18 keeps A to R of the long title. With width 8 the interior is 6 and "ABC"
    // leaves 3 line cells, 1 on the left and 2 on the right, so the odd one goes right. Corner
    // bytes stand in literals of their own because a hex escape would swallow a following A to F
    // as more digits.
    const Case cases[] = {
        {20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
         "\xC9"
         "ABCDEFGHIJKLMNOPQR"
         "\xBB"},
        {20, nullptr, "\xC9" + repeat(kH, 18) + "\xBB"},
        {20, "", "\xC9" + repeat(kH, 18) + "\xBB"},
        {8, "ABC", "\xC9" + repeat(kH, 1) + "ABC" + repeat(kH, 2) + "\xBB"},
        {2, "ABC", "\xC9\xBB"},
    };
    for (const Case& c : cases) {
        SetUp();
        scr_window_open(w, 0, 0, 3, c.width, c.title, 0x07, 0x07);
        EXPECT_EQ(chars(0, 0, c.width), c.top) << (c.title ? c.title : "(none)");
        scr_window_close(w);
    }
}

// The text starts at the window's old corner. A second close that restored again would put the
// pattern back over it.
TEST_F(Windows, ClosingTwiceRestoresOnce) {
    scr_window_open(w, 5, 5, 4, 10, "W", 0x07, 0x07);
    scr_window_close(w);
    scr_put_text(5, 5, 0x07, "drawn after close");
    auto after = snapshot();
    scr_window_close(w);
    EXPECT_TRUE(changed(after, snapshot()).empty());
}

// The windows overlap in columns 20 to 39 and rows 8 to 14, so the second one saves part of the
// first one's picture. Closed the other way round, that part of ONE would come back and stay.
TEST_F(Windows, StackedWindowsCloseInReverseOrder) {
    auto before = snapshot();
    auto second = std::make_unique<ScrWindow>();
    scr_window_open(w, 10, 5, 10, 30, "ONE", 0x07, 0x17);
    scr_window_open(*second, 20, 8, 10, 30, "TWO", 0x07, 0x27);
    scr_window_close(*second);
    scr_window_close(w);
    EXPECT_TRUE(changed(before, snapshot()).empty());
}

TEST_F(Windows, ClearFillsOnlyTheInterior) {
    scr_window_open(w, 10, 5, 5, 8, "T", 0x07, 0x17);
    scr_put_text(11, 6, 0x70, "xyz");
    scr_window_clear(w);
    EXPECT_EQ(chars(10, 6, 8), "\xBA      \xBA");
    EXPECT_EQ(attr(11, 6), 0x17);
    EXPECT_EQ(chars(10, 5, 1), "\xC9");
}

// A window that reaches past an edge is drawn and saved as far as the screen goes, and closing
// it restores exactly those cells.
TEST_F(Windows, ClippedAtEveryEdge) {
    struct Case {
        std::uint16_t col, row, height, width;
        unsigned covered;  // cells on the screen
    };
    // The covered area is the columns left up to 80 times the rows left up to 25, each limited by
    // the window's own size: at 75,22 that is 5 by 3.
    const Case cases[] = {
        {70, 5, 6, 20, 10 * 6},    // right edge
        {10, 20, 10, 20, 20 * 5},  // bottom edge
        {75, 22, 10, 10, 5 * 3},   // bottom right corner
        {79, 24, 2, 2, 1},         // one cell left
        {0, 0, 25, 80, 2000},      // the whole screen
    };
    for (const Case& c : cases) {
        SetUp();
        auto before = snapshot();
        scr_window_open(w, c.col, c.row, c.height, c.width, "CLIPPED", 0x1F, 0x17);
        EXPECT_EQ(w.is_saved, 1);
        auto open = snapshot();
        EXPECT_EQ(changed(before, open).size(), c.covered) << c.col << "," << c.row;
        EXPECT_EQ(scr_get_cell(c.col, c.row) & 0xFF, 0xC9);
        // Nothing wrapped into the left columns or the top rows.
        if (c.col > 0) {
            // With col 0 this cell belongs to the window itself and does change, hence the
            // condition; the row check below is guarded for the same reason.
            EXPECT_EQ(open[c.row * 80], before[c.row * 80]);
        }
        if (c.row > 0) {
            EXPECT_EQ(open[c.col], before[c.col]);
        }
        scr_window_close(w);
        EXPECT_TRUE(changed(before, snapshot()).empty()) << c.col << "," << c.row;
    }
}

TEST_F(Windows, WindowsThatCannotBeShownDrawAndSaveNothing) {
    struct Case {
        std::uint16_t col, row, height, width;
    };
    // A frame needs at least 2 rows and 2 columns, and its top left cell must be on the screen. A
    // height of 30 is refused, not clipped, even at 0,0. The 0xFFFF origins catch sums kept in 16
    // bits, where 65535 + 5 becomes 4.
    const Case cases[] = {
        {10, 10, 1, 20},   {10, 10, 5, 1},    {10, 10, 0, 0}, {80, 0, 5, 5},          {0, 25, 5, 5},
        {0xFFFF, 0, 5, 5}, {0, 0xFFFF, 5, 5}, {0, 0, 30, 80}, {0, 0, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SetUp();
        auto before = snapshot();
        // Set beforehand so that the next check proves the refused open clears the flag itself;
        // the close below then has nothing to put back.
        w.is_saved = 1;
        scr_window_open(w, c.col, c.row, c.height, c.width, "X", 0x1F, 0x17);
        EXPECT_EQ(w.is_saved, 0) << c.col << "," << c.row << " " << c.width << "x" << c.height;
        scr_window_clear(w);
        scr_window_close(w);
        EXPECT_TRUE(changed(before, snapshot()).empty())
            << c.col << "," << c.row << " " << c.width << "x" << c.height;
    }
}

TEST_F(Windows, BoxDrawsTheFrameOnly) {
    auto before = snapshot();
    scr_box(2, 3, 4, 6, 0x4E, 0);
    EXPECT_EQ(chars(2, 3, 6), "\xDA\xC4\xC4\xC4\xC4\xBF");
    for (unsigned r = 4; r <= 5; ++r) {
        EXPECT_EQ(chars(2, r, 1), "\xB3");
        EXPECT_EQ(chars(7, r, 1), "\xB3");
        // The interior is what it was.
        for (unsigned c = 3; c <= 6; ++c) EXPECT_EQ(scr_get_cell(c, r), before[r * 80 + c]);
    }
    EXPECT_EQ(chars(2, 6, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");
    EXPECT_EQ(attr(2, 3), 0x4E);
    // 16 cells: two rows of 6, and two side cells in each of the two rows between.
    EXPECT_EQ(changed(before, snapshot()).size(), 2u * 6 + 2u * 2);

    scr_box(2, 3, 4, 6, 0x4E, 1);
    EXPECT_EQ(chars(2, 3, 6), "\xC9" + repeat(kH, 4) + "\xBB");
    EXPECT_EQ(chars(2, 6, 6), "\xC8" + repeat(kH, 4) + "\xBC");
    EXPECT_EQ(chars(2, 5, 1), "\xBA");

    // A box past the right edge is clipped; one of size 0 draws nothing.
    scr_box(78, 0, 3, 10, 0x07, 0);
    EXPECT_EQ(chars(78, 0, 2), "\xDA\xC4");
    EXPECT_EQ(chars(78, 1, 1), "\xB3");
    EXPECT_NE(chars(0, 1, 1), "\xB3");
    auto drawn = snapshot();
    scr_box(10, 10, 0, 0, 0x07, 0);
    scr_box(10, 10, 1, 5, 0x07, 0);
    EXPECT_TRUE(changed(drawn, snapshot()).empty());
}

}  // namespace
