// SPDX-License-Identifier: Apache-2.0
// The renderer's output: exact sequences for small changes, and a model terminal that plays the
// output of many random changes back and must end up showing the buffer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "screen/frame.h"

namespace {

void collect(const char* bytes, std::size_t count, void* context) {
    static_cast<std::string*>(context)->append(bytes, count);
}

ScrFrame blank_frame() {
    ScrFrame f{};
    for (std::uint16_t& c : f.cells) c = 0x0720;
    f.blink = 1;
    return f;
}

// Renders and returns the bytes written.
std::string render(ScrTermView& shown, const ScrFrame& target, bool full = false,
                   unsigned columns = 80, unsigned rows = 25) {
    std::string bytes;
    ScrOutput out;
    out.sink = collect;
    out.context = &bytes;
    scr_render(shown, target, full, columns, rows, out);
    scr_output_finish(out);
    return bytes;
}

// A terminal that knows the sequences the renderer sends: CUP, SGR, clear, cursor shown or
// hidden, BEL, UTF-8 characters, no autowrap.
struct ModelTerminal {
    unsigned columns = 80, rows = 25;
    std::vector<char32_t> chars;
    std::vector<std::string> sgr;
    unsigned col = 0, row = 0;
    std::string current_sgr = "0";
    bool cursor_shown = true;
    int bells = 0;

    ModelTerminal(unsigned c, unsigned r)
        : columns(c), rows(r), chars(c * r, U' '), sgr(c * r, "0") {}

    void play(const std::string& s) {
        for (std::size_t i = 0; i < s.size();) {
            unsigned char b = static_cast<unsigned char>(s[i]);
            if (b == 0x1B) {
                ASSERT_EQ(s[i + 1], '[');
                std::size_t end = s.find_first_of("HmJlh", i + 2);
                ASSERT_NE(end, std::string::npos);
                csi(s.substr(i + 2, end - i - 2), s[end]);
                i = end + 1;
            } else if (b == '\a') {
                ++bells;
                ++i;
            } else {
                char32_t u = 0;
                int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
                u = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
                for (int k = 1; k < n; ++k)
                    u = u << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
                put(u);
                i += static_cast<std::size_t>(n);
            }
        }
    }

    void csi(const std::string& params, char final) {
        if (final == 'H') {
            std::size_t semi = params.find(';');
            row = static_cast<unsigned>(std::stoul(params.substr(0, semi))) - 1;
            col = static_cast<unsigned>(std::stoul(params.substr(semi + 1))) - 1;
            ASSERT_LT(row, rows);
            ASSERT_LT(col, columns);
        } else if (final == 'm') {
            current_sgr = params;
        } else if (final == 'J') {
            ASSERT_EQ(params, "2");
            std::fill(chars.begin(), chars.end(), U' ');
            std::fill(sgr.begin(), sgr.end(), current_sgr);
        } else if (params == "?25") {
            cursor_shown = final == 'h';
        } else {
            FAIL() << "unexpected sequence " << params << final;
        }
    }

    void put(char32_t u) {
        chars[row * columns + col] = u;
        sgr[row * columns + col] = current_sgr;
        if (col + 1 < columns) ++col;  // no autowrap: the last column keeps the cursor
    }
};

std::string render_sgr(unsigned attribute, bool blink) {
    ScrTermView shown;
    shown.frame = blank_frame();
    shown.frame.blink = blink ? 1 : 0;
    ScrFrame target = shown.frame;
    target.cells[0] = static_cast<std::uint16_t>(attribute << 8 | 'x');
    std::string out = render(shown, target);
    std::size_t start = out.find("\x1b[0;");
    return out.substr(start + 2, out.find('m', start) - start - 2);
}

// The SGR parameters of each attribute, with blink off and on, worked out once.
const std::string& sgr_of(unsigned attribute, bool blink) {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t;
        for (unsigned b = 0; b < 2; ++b) {
            for (unsigned a = 0; a < 256; ++a) t.push_back(render_sgr(a, b != 0));
        }
        return t;
    }();
    return table[(blink ? 256 : 0) + attribute];
}

TEST(Render, ColoursOfTheAttributes) {
    struct Case {
        unsigned attribute;
        bool blink;
        const char* sgr;
    };
    const Case cases[] = {
        {0x07, true, "0;37;40"},    // light grey on black
        {0x0F, true, "0;97;40"},    // white
        {0x1E, true, "0;93;44"},    // yellow on blue
        {0x4F, true, "0;97;41"},    // white on red
        {0x30, true, "0;30;46"},    // black on cyan
        {0x62, true, "0;32;43"},    // green on brown
        {0x79, true, "0;94;47"},    // light blue on grey
        {0x5D, true, "0;95;45"},    // light magenta on magenta
        {0x8C, true, "0;91;40;5"},  // blinking light red
        {0x8C, false, "0;91;100"},  // light red on dark grey
        {0xF0, false, "0;30;107"},  // black on white
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sgr_of(c.attribute, c.blink), c.sgr) << std::hex << c.attribute;
    }
}

TEST(Render, NothingChangedWritesNothing) {
    ScrTermView shown;
    ScrFrame frame = blank_frame();
    render(shown, frame, true);
    EXPECT_EQ(render(shown, frame), "");
}

TEST(Render, ChangedCellsOnly) {
    ScrTermView shown;
    ScrFrame frame = blank_frame();
    frame.cursor_col = 200;  // off the screen: hidden
    render(shown, frame, true);
    frame.cells[5 * 80 + 10] = 0x07C9;
    frame.cells[5 * 80 + 11] = 0x07CD;
    frame.cells[7 * 80 + 0] = 0x1F41;
    EXPECT_EQ(render(shown, frame),
              "\x1b[6;11H\xe2\x95\x94\xe2\x95\x90"
              "\x1b[8;1H\x1b[0;97;44mA");
}

TEST(Render, CursorAndBell) {
    ScrTermView shown;
    ScrFrame frame = blank_frame();
    frame.cursor_col = 200;
    render(shown, frame, true);
    EXPECT_FALSE(shown.cursor_shown);
    frame.cursor_col = 4;
    frame.cursor_row = 2;
    EXPECT_EQ(render(shown, frame), "\x1b[3;5H\x1b[?25h");
    frame.bells += 2;
    EXPECT_EQ(render(shown, frame), "\a\a");
    // Drawing hides the cursor first and shows it again where it belongs.
    frame.cells[0] = 0x0741;
    EXPECT_EQ(render(shown, frame), "\x1b[?25l\x1b[1;1HA\x1b[3;5H\x1b[?25h");
}

// A full drawing (after fg, or a resize) cannot know whether the terminal shows its cursor:
// the shell had it shown. A hidden cursor is hidden anew.
TEST(Render, FullDrawingHidesTheCursorAgain) {
    ScrTermView shown;
    ScrFrame frame = blank_frame();
    frame.cursor_col = 200;
    render(shown, frame, true);
    EXPECT_FALSE(shown.cursor_shown);
    std::string again = render(shown, frame, true);
    EXPECT_NE(again.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(again.find("\x1b[?25h"), std::string::npos);
}

// A frame of another size is drawn whole; its cells are found by its own row length.
TEST(Render, FrameOfALargerScreen) {
    ScrTermView shown;
    ScrFrame frame = blank_frame();
    frame.cursor_col = 500;
    render(shown, frame, true, 120, 40);
    frame.columns = 120;
    frame.rows = 40;
    std::string resized = render(shown, frame, false, 120, 40);
    EXPECT_EQ(resized.rfind("\x1b[0m\x1b[2J", 0), 0u) << "drawn whole";
    frame.cells[39 * 120 + 119] = 0x0741;
    EXPECT_EQ(render(shown, frame, false, 120, 40), "\x1b[40;120HA");
    EXPECT_EQ(render(shown, frame, false, 120, 40), "");
}

// Playing every rendering into a model terminal gives the buffer, whatever changed, also on a
// terminal smaller than the screen and across the blink setting.
TEST(Render, ModelTerminalFollowsRandomChanges) {
    struct Size {
        unsigned columns, rows;
    };
    for (Size size : {Size{80, 25}, Size{100, 40}, Size{50, 10}}) {
        std::mt19937 random(7);
        ModelTerminal term(size.columns, size.rows);
        ScrTermView shown;
        ScrFrame frame = blank_frame();
        term.play(render(shown, frame, true, size.columns, size.rows));
        for (int round = 0; round < 200; ++round) {
            int changes = static_cast<int>(random() % 40);
            if (round % 50 == 49) changes = 2000;
            for (int i = 0; i < changes; ++i) {
                frame.cells[random() % kScrCells] = static_cast<std::uint16_t>(random());
            }
            if (round % 7 == 0) frame.cells[kScrCells - 1] = static_cast<std::uint16_t>(random());
            if (round % 60 == 59) frame.blink ^= 1;
            frame.cursor_col = static_cast<std::uint16_t>(random() % 90);
            frame.cursor_row = static_cast<std::uint16_t>(random() % 30);
            term.play(render(shown, frame, round % 90 == 89, size.columns, size.rows));
            ASSERT_FALSE(HasFatalFailure());

            for (unsigned r = 0; r < std::min(size.rows, 25u); ++r) {
                for (unsigned c = 0; c < std::min(size.columns, 80u); ++c) {
                    std::uint16_t cell = frame.cells[r * 80 + c];
                    ASSERT_EQ(term.chars[r * size.columns + c],
                              plat_cp437_unicode(static_cast<std::uint8_t>(cell)))
                        << "round " << round << " at " << c << "," << r;
                    ASSERT_EQ(term.sgr[r * size.columns + c], sgr_of(cell >> 8, frame.blink))
                        << "round " << round << " at " << c << "," << r;
                }
            }
            bool visible = frame.cursor_col < std::min(size.columns, 80u) &&
                           frame.cursor_row < std::min(size.rows, 25u);
            ASSERT_EQ(term.cursor_shown, visible);
            if (visible) {
                ASSERT_EQ(term.col, frame.cursor_col);
                ASSERT_EQ(term.row, frame.cursor_row);
            }
        }
    }
}

}  // namespace
