// SPDX-License-Identifier: Apache-2.0
// Script steps for the control's screen windows. A scenario plays the control's side of the
// PC's window requests with built-in steps (expect R_WD 3, expect T_OK, send T_FD, send S_SW 0 3,
// send T_ER 108, ...); these steps lay out the telegrams whose bytes are tedious to write:
//
//   text-window X Y WIDTH HEIGHT A B
//       send S_WD: a text window (kind 5) at X, Y of WIDTH x HEIGHT in the control's
//       coordinates, with the definition bytes A (byte 5) and B (byte 14)
//   field-window X Y WIDTH HEIGHT A B D C [FX,FY ...]
//       send S_WD: a window of fields (kind 1), bytes D (15) and C (16), one field for each
//       position FX,FY (the field count is their number)
//   text-piece WINDOW first|next "TEXT"
//       send S_SE: a piece of text window WINDOW's text (marker 5 begins it anew)
//   field-piece WINDOW FIELD first|next HEX
//       send S_SE: a piece of field FIELD's data, HEX a whole number of 16-bit units (marker 1
//       begins it anew)
//
// Coordinates and sizes are 0 to 65535, sent big-endian; WINDOW, FIELD and the bytes 0 to 255.
#include <cerrno>
#include <cstdlib>

#include "link/link.h"
#include "link/telegrams.h"
#include "sim/options.h"
#include "sim/registry.h"
#include "sim/script.h"

namespace {

constexpr char kTextKind[] = "5";
constexpr char kFieldKind[] = "1";
constexpr char kTextFirst[] = "5";
constexpr char kFieldFirst[] = "1";
constexpr char kFurther[] = "0";
constexpr std::size_t kDefinitionWords = 6;  // X Y WIDTH HEIGHT A B
constexpr std::size_t kFieldWindowWords = kDefinitionWords + 2;
// S_SE: the mnemonic, window, field, marker; a field piece adds its unit count.
constexpr std::size_t kMaxTextPiece = kLinkBufferSize - kLinkMnemonicLength - 3;
constexpr std::size_t kMaxFieldPiece = (kLinkBufferSize - kLinkMnemonicLength - 4) / 2 * 2;
// S_WD of a window of fields: the mnemonic, 14 bytes, then 4 bytes for each position.
constexpr std::size_t kMaxPositions = (kLinkBufferSize - kLinkMnemonicLength - 14) / 4;

bool number(const std::string& text, unsigned long max, unsigned long& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return errno == 0 && value <= max;
}

bool check_numbers(const std::vector<std::string>& words, std::size_t from, std::size_t to,
                   unsigned long max, std::string& error) {
    unsigned long value = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (!number(words[i], max, value)) {
            error = "\"" + words[i] + "\" is no number from 0 to " + std::to_string(max);
            return false;
        }
    }
    return true;
}

std::string hex_of(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0xf];
    }
    return hex;
}

// The fields of a definition's position, size and bytes A and B, after the kind.
std::string definition_fields(const std::vector<std::string>& w) {
    return w[4] + " u16:" + w[0] + " u16:" + w[1] + " u16:" + w[2] + " u16:" + w[3] + " " + w[5];
}

bool check_definition(const std::vector<std::string>& words, std::string& error) {
    return check_numbers(words, 0, 4, 0xffff, error) && check_numbers(words, 4, 6, 0xff, error);
}

bool expand_text_window(const std::vector<std::string>& words, std::vector<std::string>& lines,
                        std::string& error) {
    if (words.size() != kDefinitionWords) {
        error = "X Y WIDTH HEIGHT A B";
        return false;
    }
    if (!check_definition(words, error)) return false;
    lines = {std::string("send S_WD ") + kTextKind + " " + definition_fields(words)};
    return true;
}

bool expand_field_window(const std::vector<std::string>& words, std::vector<std::string>& lines,
                         std::string& error) {
    if (words.size() < kFieldWindowWords || words.size() - kFieldWindowWords > kMaxPositions) {
        error = "X Y WIDTH HEIGHT A B D C and at most " + std::to_string(kMaxPositions) +
                " positions FX,FY (one telegram)";
        return false;
    }
    if (!check_definition(words, error) ||
        !check_numbers(words, kDefinitionWords, kFieldWindowWords, 0xff, error)) {
        return false;
    }
    std::string line = std::string("send S_WD ") + kFieldKind + " " + definition_fields(words) +
                       " " + words[6] + " " + words[7] + " " +
                       std::to_string(words.size() - kFieldWindowWords);
    for (std::size_t i = kFieldWindowWords; i < words.size(); ++i) {
        const std::string::size_type comma = words[i].find(',');
        const std::vector<std::string> xy = {
            words[i].substr(0, comma),
            comma == std::string::npos ? std::string() : words[i].substr(comma + 1)};
        if (!check_numbers(xy, 0, 2, 0xffff, error)) {
            error = "position \"" + words[i] + "\": " + error;
            return false;
        }
        line += " u16:" + xy[0] + " u16:" + xy[1];
    }
    lines = {line};
    return true;
}

// The marker word: "first" or "next".
bool marker(const std::string& word, const char* first, std::string& out, std::string& error) {
    if (word == "first") {
        out = first;
    } else if (word == "next") {
        out = kFurther;
    } else {
        error = "\"" + word + "\" is neither first nor next";
        return false;
    }
    return true;
}

bool expand_text_piece(const std::vector<std::string>& words, std::vector<std::string>& lines,
                       std::string& error) {
    std::string mark;
    if (words.size() != 3) {
        error = "WINDOW first|next \"TEXT\"";
        return false;
    }
    if (!check_numbers(words, 0, 1, 0xff, error) || !marker(words[1], kTextFirst, mark, error)) {
        return false;
    }
    if (words[2].size() > kMaxTextPiece) {
        error = "a text piece holds at most " + std::to_string(kMaxTextPiece) + " bytes";
        return false;
    }
    std::string line = "send S_SE " + words[0] + " 0 " + mark;
    if (!words[2].empty()) line += " 0x" + hex_of(words[2]);
    lines = {line};
    return true;
}

bool expand_field_piece(const std::vector<std::string>& words, std::vector<std::string>& lines,
                        std::string& error) {
    std::string mark;
    SimBytes data;
    if (words.size() != 4) {
        error = "WINDOW FIELD first|next HEX";
        return false;
    }
    if (!check_numbers(words, 0, 2, 0xff, error) || !marker(words[2], kFieldFirst, mark, error)) {
        return false;
    }
    if (!sim_parse_hex(words[3], data) || data.size() % 2 != 0 || data.empty() ||
        data.size() > kMaxFieldPiece) {
        error = "HEX is 1 to " + std::to_string(kMaxFieldPiece / 2) + " units of 4 hex digits";
        return false;
    }
    lines = {"send S_SE " + words[0] + " " + words[1] + " " + mark + " " +
             std::to_string(data.size() / 2) + " 0x" + words[3]};
    return true;
}

const SimRegistration kTextWindow{
    SimScriptStepKind{"text-window", "text-window X Y WIDTH HEIGHT A B", &expand_text_window}};
const SimRegistration kFieldWindow{SimScriptStepKind{
    "field-window", "field-window X Y WIDTH HEIGHT A B D C [FX,FY ...]", &expand_field_window}};
const SimRegistration kTextPiece{
    SimScriptStepKind{"text-piece", "text-piece WINDOW first|next \"TEXT\"", &expand_text_piece}};
const SimRegistration kFieldPiece{SimScriptStepKind{
    "field-piece", "field-piece WINDOW FIELD first|next HEX", &expand_field_piece}};

}  // namespace
