#include "remote/text_pieces.h"

namespace {
constexpr int kLineEnd = '\n';
}  // namespace

int CmdPieceReader::next() {
    if (held_ == kNothing) return source_.next_char();
    int c = held_;
    held_ = kNothing;
    return c;
}

bool CmdPieceReader::read(char* text, std::size_t max, CmdPiece& piece) {
    piece = CmdPiece{};
    int c = next();
    while (c != kLineEnd && c != kCmdEndOfText && piece.length < max) {
        if (c == 0) piece.holds_zero = true;
        text[piece.length++] = static_cast<char>(c);
        if (piece.length < max) c = next();
    }
    text[piece.length] = '\0';
    if (piece.length == max) {
        // A full piece: a line end right after it ends this line, anything else begins the
        // next piece.
        c = next();
        if (c != kLineEnd && c != kCmdEndOfText) held_ = c;
    }
    if (c == kLineEnd) {
        piece.length_as_read = piece.length + 1;
        return true;
    }
    piece.length_as_read = piece.length;
    return piece.length > 0;
}
