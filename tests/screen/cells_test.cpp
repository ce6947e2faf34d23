// SPDX-License-Identifier: Apache-2.0
// The cell buffer: writers and their bounds, clearing, scrolling, the save area and the
// bottom-line stack.
#include <gtest/gtest.h>

#include "screen/screen.h"
#include "screen/window.h"
#include "tests/screen/screen_fixture.h"

namespace {

using Cells = ScreenTest;

TEST_F(Cells, FieldIsCutAndPaddedWithinTheRow) {
    struct Case {
        unsigned column, width;
        const char* text;
        const char* expected;  // the row's characters from column 70 on
        unsigned written;      // cells of attribute 0x1E from `column` on
    };
    const Case cases[] = {
        {70, 5, "AB", "AB        ", 5},      {70, 5, "ABCDEFG", "ABCDE     ", 5},
        {78, 5, "ABCDEFG", "        AB", 2}, {70, 0, "AB", "          ", 0},
        {80, 5, "AB", "          ", 0},
    };
    for (const Case& c : cases) {
        SetUp();
        auto before = snapshot();
        scr_put_field(static_cast<std::uint16_t>(c.column), 3, static_cast<std::uint16_t>(c.width),
                      0x1E, c.text);
        EXPECT_EQ(chars(70, 3, 10), c.expected) << c.column << " " << c.text;
        EXPECT_EQ(changed(before, snapshot()).size(), c.written) << c.column << " " << c.text;
        for (unsigned i = 0; i < c.written; ++i) EXPECT_EQ(attr(c.column + i, 3), 0x1E);
    }
}

TEST_F(Cells, TextStopsAtTheEndOfTheRow) {
    scr_put_text(75, 0, 0x4F, "0123456789");
    EXPECT_EQ(chars(75, 0, 5), "01234");
    EXPECT_EQ(chars(0, 1, 5), "     ");  // nothing wrapped into the next row
    EXPECT_EQ(attr(79, 0), 0x4F);

    scr_put_text_keep(76, 0, "abcdef");
    EXPECT_EQ(chars(75, 0, 5), "0abcd");
    EXPECT_EQ(attr(77, 0), 0x4F);

    auto before = snapshot();
    scr_put_text(0, 25, 0x4F, "lost");
    scr_put_text_keep(0, 0xFFFF, "lost");
    scr_put_field(0, 30, 4, 0x4F, "lost");
    scr_set_attr(0, 25, 80, 0x4F);
    EXPECT_TRUE(changed(before, snapshot()).empty());
}

TEST_F(Cells, SingleCellsOffTheScreenAreIgnored) {
    auto before = snapshot();
    scr_put_char(80, 0, 0x07, 'X');
    scr_put_char(0, 25, 0x07, 'X');
    scr_put_char(0xFFFF, 0, 0x07, 'X');  // a column of -1
    scr_put_char_keep(80, 24, 'X');
    scr_put_cell(80, 0, 0x0758);
    scr_put_cell(0, 25, 0x0758);
    EXPECT_TRUE(changed(before, snapshot()).empty());
    EXPECT_EQ(scr_get_cell(80, 0), 0);
    EXPECT_EQ(scr_get_cell(0, 25), 0);

    scr_put_cell(79, 24, 0x7458);
    EXPECT_EQ(scr_get_cell(79, 24), 0x7458);
    scr_put_char_keep(79, 24, 'Y');
    EXPECT_EQ(scr_get_cell(79, 24), 0x7459);
    // Only the attribute's low byte reaches the cell.
    scr_put_char(0, 0, 0x1234, 'Z');
    EXPECT_EQ(scr_get_cell(0, 0), 0x345A);
}

TEST_F(Cells, SetAttrKeepsCharactersAndStopsAtTheRowEnd) {
    scr_put_text(76, 5, 0x07, "WXYZ");
    scr_set_attr(77, 5, 100, 0x70);
    EXPECT_EQ(chars(76, 5, 4), "WXYZ");
    EXPECT_EQ(attr(76, 5), 0x07);
    EXPECT_EQ(attr(77, 5), 0x70);
    EXPECT_EQ(attr(79, 5), 0x70);
    EXPECT_EQ(attr(0, 6), 0x07);
    scr_set_attr(0, 6, 0, 0x70);
    EXPECT_EQ(attr(0, 6), 0x07);
}

TEST_F(Cells, ClearFillsTheScreenAndHomesTheCursor) {
    scr_goto(40, 12);
    scr_clear(0x0117);  // the high byte would have been a page number
    std::uint16_t col = 1, row = 1;
    scr_where(col, row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    for (unsigned i = 0; i < kScrCells; ++i) ASSERT_EQ(scr_frame().cells[i], 0x1720);
}

TEST_F(Cells, ScrollMovesTheRectangleOnly) {
    for (std::uint16_t r = 0; r < kScrRows; ++r) {
        char line[81];
        for (int c = 0; c < 80; ++c) line[c] = static_cast<char>('A' + r);
        line[80] = '\0';
        scr_put_text(0, r, 0x07, line);
    }
    scr_scroll_up(10, 2, 12, 4, 0x30);
    EXPECT_EQ(chars(9, 2, 5), "CDDDC");
    EXPECT_EQ(chars(9, 3, 5), "DEEED");
    EXPECT_EQ(chars(9, 4, 5), "E   E");
    EXPECT_EQ(attr(10, 4), 0x30);
    EXPECT_EQ(chars(10, 5, 3), "FFF");

    scr_scroll_down(10, 2, 12, 4, 0x40);
    EXPECT_EQ(chars(10, 2, 3), "   ");
    EXPECT_EQ(attr(11, 2), 0x40);
    EXPECT_EQ(chars(10, 3, 3), "DDD");
    EXPECT_EQ(chars(10, 4, 3), "EEE");
}

TEST_F(Cells, ScrollRectangleIsClampedToTheScreen) {
    scr_put_text(0, 24, 0x07, "last");
    scr_put_text(0, 23, 0x07, "prev");
    // The right and bottom edges beyond the screen mean its last column and row.
    scr_scroll_up(0, 23, 500, 0xFFFF, 0x07);
    EXPECT_EQ(chars(0, 23, 4), "last");
    EXPECT_EQ(chars(0, 24, 4), "    ");
    scr_scroll_down(0, 23, 0xFFFF, 30, 0x07);
    EXPECT_EQ(chars(0, 24, 4), "last");

    // An empty rectangle (left beyond right, or wholly off the screen) changes nothing.
    auto before = snapshot();
    scr_scroll_up(20, 0, 10, 24, 0x70);
    scr_scroll_down(0, 30, 79, 40, 0x70);
    scr_scroll_up(80, 0, 90, 24, 0x70);
    EXPECT_TRUE(changed(before, snapshot()).empty());

    // A rectangle of one row is blanked.
    scr_scroll_up(0, 24, 3, 24, 0x70);
    EXPECT_EQ(chars(0, 24, 4), "    ");
    EXPECT_EQ(attr(0, 24), 0x70);
}

TEST_F(Cells, ScreenCopySavesOneScreen) {
    scr_put_text(0, 0, 0x07, "first");
    scr_screen_copy(kScrSave);
    scr_put_text(0, 0, 0x07, "second");
    scr_screen_copy(kScrSave);  // overwrites the first copy
    scr_clear(0x07);
    scr_screen_copy(2);  // other modes do nothing
    EXPECT_EQ(chars(0, 0, 6), "      ");
    scr_screen_copy(kScrRestore);
    EXPECT_EQ(chars(0, 0, 6), "second");
}

TEST_F(Cells, BottomLineStackHoldsThreeLines) {
    const char* lines[] = {"one", "two", "three", "four"};
    for (const char* line : lines) {
        scr_put_field(0, 24, 80, 0x07, line);
        scr_bottom_line(kScrSave);
    }
    scr_put_field(0, 24, 80, 0x07, "message");
    scr_bottom_line(kScrRestore);
    EXPECT_EQ(chars(0, 24, 5), "three");
    scr_bottom_line(kScrRestore);
    EXPECT_EQ(chars(0, 24, 5), "two  ");
    scr_bottom_line(kScrRestore);
    EXPECT_EQ(chars(0, 24, 5), "one  ");
    scr_put_field(0, 24, 80, 0x07, "kept");
    scr_bottom_line(kScrRestore);  // the stack is empty
    EXPECT_EQ(chars(0, 24, 5), "kept ");
}

TEST_F(Cells, VideoSegmentForTheColourTerminal) {
    EXPECT_EQ(scr_video_mode(), kScrColourMode);
    EXPECT_EQ(scr_init_video(), kScrColourSegment);
    EXPECT_EQ(screen_segment, kScrColourSegment);
}

// A program on a larger terminal sets a larger screen: writers, windows and the bottom line
// reach its edges and stop there; a size beyond the largest is clamped.
TEST_F(Cells, ALargerScreenReachesItsOwnEdges) {
    scr_set_size(120, 40);
    EXPECT_EQ(scr_columns(), 120);
    EXPECT_EQ(scr_rows(), 40);
    scr_put_field(100, 39, 30, 0x1F, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(chars(100, 39, 20), "abcdefghijklmnopqrst");
    EXPECT_EQ(scr_get_cell(120, 39), 0);
    EXPECT_EQ(scr_get_cell(0, 40), 0);
    scr_put_char(119, 0, 0x07, 'Z');
    EXPECT_EQ(chars(119, 0, 1), "Z") << "a row is 120 cells: no wrap into the next one";
    EXPECT_EQ(chars(0, 1, 1), " ");

    static ScrWindow window;
    scr_window_open(window, 110, 35, 10, 20, nullptr, 0x1F, 0x17);
    EXPECT_EQ(scr_get_cell(110, 35) & 0xFF, 0xC9);
    EXPECT_EQ(scr_get_cell(119, 39) & 0xFF, ' ') << "clipped at the new edges";
    scr_window_close(window);
    EXPECT_EQ(chars(110, 39, 10), "klmnopqrst");

    scr_bottom_line(kScrSave);
    scr_put_field(0, 39, 120, 0x07, "");
    scr_bottom_line(kScrRestore);
    EXPECT_EQ(chars(100, 39, 3), "abc");

    scr_set_size(1000, 0);
    EXPECT_EQ(scr_columns(), kScrMaxColumns);
    EXPECT_EQ(scr_rows(), 1);
    EXPECT_EQ(chars(0, 0, 1), " ") << "a new size starts blank";
}

}  // namespace
