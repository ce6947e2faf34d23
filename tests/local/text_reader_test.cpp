// SPDX-License-Identifier: Apache-2.0
// The DOS text reader: line ends, Ctrl-Z, long lines in pieces of the caller's size, and read
// errors that never pass for the end of the file.
#include "local/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/failing_stream.h"
#include "tests/support/scratch_dir.h"

namespace {

using Piece = std::pair<LocText, std::string>;
using Pieces = std::vector<Piece>;

std::string text_name(LocText t) {
    switch (t) {
        case LocText::Line:
            return "Line";
        case LocText::Piece:
            return "Piece";
        case LocText::End:
            return "End";
        case LocText::Error:
            return "Error";
    }
    return "?";
}

// Everything the reader hands over, up to and including the first End or Error.
Pieces read_all(LocTextReader& reader, std::size_t capacity) {
    Pieces out;
    std::vector<char> buffer(capacity);
    for (;;) {
        std::size_t length = 99;
        LocText got = loc_text_read(reader, buffer.data(), capacity, length);
        EXPECT_EQ(buffer[length], '\0');
        out.emplace_back(got, std::string(buffer.data(), length));
        if (got == LocText::End || got == LocText::Error) return out;
    }
}

Pieces read_text(const std::string& text, std::size_t capacity) {
    LocTextReader reader;
    loc_text_attach(reader, fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
    Pieces out = read_all(reader, capacity);
    loc_text_close(reader);
    return out;
}

std::string show(const Pieces& pieces) {
    std::string out;
    for (const auto& [kind, text] : pieces) out += text_name(kind) + "[" + text + "] ";
    return out;
}

TEST(TextReader, LineEndsAndCtrlZ) {
    struct Case {
        std::string text;
        std::size_t capacity;
        Pieces expected;
    } cases[] = {
        {"A\r\nB\nC",
         80,
         {{LocText::Line, "A\n"},
          {LocText::Line, "B\n"},
          {LocText::Line, "C"},
          {LocText::End, ""}}},
        {"A\rB\r\r\n", 80, {{LocText::Line, "A\rB\r\n"}, {LocText::End, ""}}},  // lone CRs stay
        {"A\r\n\x1a"
         "AFTER\r\n",
         80,
         {{LocText::Line, "A\n"}, {LocText::End, ""}}},
        {"A\x1a", 80, {{LocText::Line, "A"}, {LocText::End, ""}}},
        {"\r", 80, {{LocText::Line, "\r"}, {LocText::End, ""}}},
        {"", 80, {{LocText::End, ""}}},
        {"\n\n", 80, {{LocText::Line, "\n"}, {LocText::Line, "\n"}, {LocText::End, ""}}},
        {std::string("A\0B\n", 4),
         80,
         {{LocText::Line, std::string("A\0B\n", 4)}, {LocText::End, ""}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(read_text(c.text, c.capacity)), show(c.expected)) << c.text;
    }
}

TEST(TextReader, LongLinesComeInPiecesOfTheCallersSize) {
    // A line of 300 characters into a buffer of 252: 251, then the other 49 with the line end.
    std::string line(300, 'x');
    Pieces got = read_text(line + "\r\nNEXT\r\n", 252);
    EXPECT_EQ(show(got), show({{LocText::Piece, std::string(251, 'x')},
                               {LocText::Line, std::string(49, 'x') + "\n"},
                               {LocText::Line, "NEXT\n"},
                               {LocText::End, ""}}));

    struct Case {
        std::string text;
        std::size_t capacity;
        Pieces expected;
    } cases[] = {
        // The buffer fills just before the line end: the end comes as a piece of its own.
        {"ABC\r\nD",
         4,
         {{LocText::Piece, "ABC"},
          {LocText::Line, "\n"},
          {LocText::Line, "D"},
          {LocText::End, ""}}},
        // It fills at the end of the text: that is the last line, not a piece.
        {"ABC", 4, {{LocText::Line, "ABC"}, {LocText::End, ""}}},
        {"ABC\x1a"
         "DEF",
         4,
         {{LocText::Line, "ABC"}, {LocText::End, ""}}},
        // A lone CR where the buffer is full keeps the character after it.
        {"AB\rXY",
         3,
         {{LocText::Piece, "AB"},
          {LocText::Piece, "\rX"},
          {LocText::Line, "Y"},
          {LocText::End, ""}}},
        {"AB\r\nC",
         3,
         {{LocText::Piece, "AB"}, {LocText::Line, "\n"}, {LocText::Line, "C"}, {LocText::End, ""}}},
        {"ABCD\n",
         2,
         {{LocText::Piece, "A"},
          {LocText::Piece, "B"},
          {LocText::Piece, "C"},
          {LocText::Piece, "D"},
          {LocText::Line, "\n"},
          {LocText::End, ""}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(read_text(c.text, c.capacity)), show(c.expected)) << c.text;
    }
}

TEST(TextReader, TheLineEndAfterAFullPieceCanBeTakenWithIt) {
    // Every piece is followed by a try to take its line end: "+" marks one that was taken.
    auto read_taking = [](const std::string& text, std::size_t capacity) {
        LocTextReader reader;
        loc_text_attach(reader, fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
        std::string out;
        std::vector<char> buffer(capacity);
        for (;;) {
            std::size_t length = 0;
            LocText got = loc_text_read(reader, buffer.data(), capacity, length);
            if (got == LocText::End || got == LocText::Error) break;
            out += text_name(got) + "[" + std::string(buffer.data(), length) + "]";
            if (loc_text_take_line_end(reader)) out += "+";
            out += " ";
        }
        loc_text_close(reader);
        return out;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"ABC\r\nD\n", "Piece[ABC]+ Line[D\n] "},
        {"ABC\n\nD", "Piece[ABC]+ Line[\n] Line[D] "},  // the empty line after it stays
        {"ABCD\n", "Piece[ABC] Line[D\n] "},
        {"AB\rX", "Piece[AB\r] Line[X] "},  // a lone CR is no line end
        {"AB\nC", "Line[AB\n] Line[C] "},   // nothing to take after a whole line
        {"ABC", "Line[ABC] "},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_taking(text, 4), expected) << text;
    }
}

TEST(TextReader, AReadErrorIsNotTheEndOfTheFile) {
    for (std::size_t capacity : {2u, 5u, 80u}) {
        LocTextReader reader;
        loc_text_attach(reader, open_failing_stream("LINE 1\r\nLINE 2\r\nCUT SH"));
        Pieces got = read_all(reader, capacity);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().first, LocText::Error) << show(got);
        // What came before the failure is the text as it stands; the line the failure cut
        // is never handed over as a whole line.
        std::string before;
        for (std::size_t i = 0; i + 1 < got.size(); ++i) {
            before += got[i].second;
            if (before.size() > 14) {
                EXPECT_EQ(got[i].first, LocText::Piece) << show(got);
            }
        }
        EXPECT_EQ(std::string("LINE 1\nLINE 2\nCUT SH").substr(0, before.size()), before);
        EXPECT_GE(before.size(), 14u) << show(got);
        std::size_t length = 0;
        char buffer[8];
        EXPECT_EQ(loc_text_read(reader, buffer, sizeof buffer, length), LocText::Error);
        loc_text_close(reader);
    }
}

class TextFiles : public scratch::ScratchDir {};

TEST_F(TextFiles, OpenedByAUsersNameWithoutRegardToCase) {
    write("Lists/Prog.Nc", "G01\r\n");
    LocTextReader reader;
    ASSERT_TRUE(loc_text_open(reader, "lists\\PROG.NC"));
    EXPECT_TRUE(loc_text_is_open(reader));
    EXPECT_EQ(show(read_all(reader, 80)), show({{LocText::Line, "G01\n"}, {LocText::End, ""}}));
    loc_text_close(reader);
    EXPECT_FALSE(loc_text_is_open(reader));
    EXPECT_FALSE(loc_text_open(reader, "missing.nc"));

    // A directory opens as a stream on Linux, but reading it fails: an error, not an empty
    // file.
    scratch::fs::create_directory(path("dir"));
    ASSERT_TRUE(loc_text_open(reader, "dir"));
    EXPECT_EQ(show(read_all(reader, 80)), show({{LocText::Error, ""}}));
    loc_text_close(reader);

    std::size_t length = 0;
    char buffer[8];
    EXPECT_EQ(loc_text_read(reader, buffer, sizeof buffer, length), LocText::Error);  // closed
    ASSERT_TRUE(loc_text_open(reader, "LISTS/prog.nc"));
    EXPECT_EQ(loc_text_read(reader, buffer, 1, length), LocText::Error);  // no room
    loc_text_close(reader);
}

}  // namespace
