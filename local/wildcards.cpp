// SPDX-License-Identifier: Apache-2.0
#include "local/wildcards.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// A name seen with a dot at its end when it holds none, without copying it.
class DottedName {
   public:
    explicit DottedName(const char* text)
        : text_(text), length_(std::strlen(text)), extra_dot_(!std::strchr(text, '.')) {}

    std::size_t size() const { return length_ + (extra_dot_ ? 1 : 0); }
    char operator[](std::size_t i) const { return i < length_ ? text_[i] : '.'; }

    // The position of the first dot.
    std::size_t first_dot() const {
        const char* dot = std::strchr(text_, '.');
        return dot ? static_cast<std::size_t>(dot - text_) : length_;
    }

   private:
    const char* text_;
    std::size_t length_;
    bool extra_dot_;
};

bool same_letter(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
}

}  // namespace

bool loc_has_wildcard(const char* text) {
    return std::strpbrk(text, "*?") != nullptr;
}

bool loc_add_dot(char* name, std::size_t capacity) {
    if (std::strchr(name, '.')) return true;
    std::size_t length = std::strlen(name);
    if (length + 2 > capacity) return false;
    name[length] = '.';
    name[length + 1] = '\0';
    return true;
}

bool loc_wild_match(const char* name_text, const char* pattern) {
    // Glob matching with one level of backtracking: after a mismatch the last star takes one
    // more character of the name, and matching goes on right after that star, "?" included.
    DottedName name(name_text);
    std::size_t n = name.size();
    std::size_t m = std::strlen(pattern);
    std::size_t i = 0;
    std::size_t j = 0;
    bool star_seen = false;
    std::size_t star_pattern = 0;
    std::size_t star_name = 0;
    while (i < n) {
        if (j < m && pattern[j] == '*') {
            star_seen = true;
            star_pattern = ++j;
            star_name = i;
        } else if (j < m && (pattern[j] == '?' || same_letter(pattern[j], name[i]))) {
            ++i;
            ++j;
        } else if (star_seen) {
            i = ++star_name;
            j = star_pattern;
        } else {
            return false;
        }
    }
    while (j < m && pattern[j] == '*') ++j;
    return j == m;
}

bool loc_wild_target(const char* source_text, const char* pattern_text, char* out,
                     std::size_t capacity) {
    if (capacity == 0) return false;
    out[0] = '\0';
    std::string target;
    if (pattern_text[0] == '\0') {
        target = source_text;
    } else if (!loc_has_wildcard(pattern_text)) {
        target = pattern_text;
    } else {
        DottedName source(source_text);
        DottedName pattern(pattern_text);
        std::size_t d = source.first_dot();
        std::size_t l = source.size();
        std::size_t e = pattern.first_dot();

        // The base: "?" takes the source character at its own position, "*" the rest of the
        // source's base; either ends the base when the source's base has run out.
        for (std::size_t j = 0; j < e; ++j) {
            char c = pattern[j];
            if (c == '?') {
                if (j >= d) break;
                target += source[j];
            } else if (c == '*') {
                for (std::size_t k = target.size(); k < d; ++k) target += source[k];
                break;
            } else {
                target += c;
            }
        }
        target += '.';

        // The extension: positions count from the dots, 1 for the first extension character.
        for (std::size_t j = e + 1; j < pattern.size(); ++j) {
            char c = pattern[j];
            std::size_t p = j - e;
            if (c == '?') {
                if (p >= l - d) break;
                target += source[d + p];
            } else if (c == '*') {
                for (; p < l - d; ++p) target += source[d + p];
                break;
            } else {
                target += c;
            }
        }
    }
    if (target.size() >= capacity) return false;
    std::memcpy(out, target.c_str(), target.size() + 1);
    return true;
}
