// Reading a local text line by line in pieces of a bounded length, as the NC program feed and
// the C_RP list read their files: a line longer than a piece comes as several pieces, and a
// line end that follows a full piece belongs to that piece (it never makes an empty line of
// its own).
#pragma once

#include <cstddef>

// A text read character by character, already decoded: a CR LF line end reads as LF, and a
// final Ctrl-Z ends the text.
class CmdTextSource {
   public:
    virtual ~CmdTextSource() = default;
    // The next character (0 to 255), or kCmdEndOfText once the text has ended.
    virtual int next_char() = 0;
};

constexpr int kCmdEndOfText = -1;

// One piece of a line as read.
struct CmdPiece {
    std::size_t length = 0;          // characters in the piece, without the line end
    std::size_t length_as_read = 0;  // the same, plus one when a line end was read with it
    bool holds_zero = false;         // a zero byte is among its characters
};

class CmdPieceReader {
   public:
    explicit CmdPieceReader(CmdTextSource& source) : source_(source) {}

    // Reads the next piece of at most `max` characters into `text`, which holds `max` + 1
    // bytes, and ends it with a zero byte. Returns false, with an empty `text`, at the end of
    // the text.
    bool read(char* text, std::size_t max, CmdPiece& piece);

   private:
    int next();

    static constexpr int kNothing = -2;
    CmdTextSource& source_;
    int held_ = kNothing;  // a character read ahead after a full piece
};
