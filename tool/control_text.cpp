// SPDX-License-Identifier: Apache-2.0
#include "tool/control_text.h"

#include <cstdio>
#include <cstring>

#include "tool/access_code.h"

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kFirstC1 = 0x80;
constexpr unsigned char kLastC1 = 0x9F;
constexpr unsigned char kMask = '*';

// The masked code, a copy of the caller's: the caller's buffer may not outlive its use here.
char masked_code[kToolAccessCodeSize] = {};

bool is_control(unsigned char c) {
    return c < kFirstPrintable || c == kDelete || (c >= kFirstC1 && c <= kLastC1);
}

void append_utf8(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// `text` with each occurrence of the access code replaced by as many "*".
std::string masked(const std::string& text) {
    const char* code = masked_code;
    if (code[0] == '\0') return text;
    const std::size_t length = std::strlen(code);
    std::string out = text;
    for (std::size_t at = out.find(code); at != std::string::npos;
         at = out.find(code, at + length)) {
        out.replace(at, length, length, static_cast<char>(kMask));
    }
    return out;
}

}  // namespace

std::string tool_control_text(const std::string& text, const std::string& if_empty) {
    // A text cut at its zero byte, as the control's text fields end.
    std::string plain = masked(text.substr(0, text.find('\0')));
    if (plain.empty()) return if_empty;
    std::string out;
    out.reserve(plain.size() * 2);
    for (unsigned char c : plain) {
        if (is_control(c)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

void tool_control_text_mask(const char* access_code) {
    std::snprintf(masked_code, sizeof masked_code, "%s", access_code ? access_code : "");
}

std::string tool_latin1_to_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) append_utf8(out, c);
    return out;
}

bool tool_utf8_to_latin1(const std::string& text, std::string& out, std::string* bad) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of the sequence from its lead byte; what follows must be continuations.
        std::size_t length = (c & 0xE0) == 0xC0   ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
        bool whole = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!whole) {
            if (bad) *bad = text.substr(i, 1);
            return false;
        }
        unsigned value = 0;
        if (length == 2)
            value = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        // Only two-byte sequences of U+0080 to U+00FF have an ISO 8859-1 form (C0 and C1 leads
        // are overlong forms of ASCII).
        if (length != 2 || value < 0x80 || value > 0xFF) {
            if (bad) *bad = text.substr(i, length);
            return false;
        }
        out += static_cast<char>(value);
        i += length;
    }
    return true;
}
