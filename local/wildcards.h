// SPDX-License-Identifier: Apache-2.0
// File names with the wildcards "*" (any run of characters, also none, also across the dot)
// and "?" (exactly one character), on bare names of the DOS form base, dot, extension. A name
// may hold any number of dots; only the first separates base and extension. Text operations
// only, safe from any thread; none of them can fail but as said.
#pragma once

#include <cstddef>

// True when `text` holds "*" or "?". Errors: none.
bool loc_has_wildcard(const char* text);

// Appends "." to `name` when it holds no dot; `capacity` is the room of its buffer with the
// terminating zero. Returns true, or false, with `name` unchanged, when the dot does not fit.
// Errors: only that refusal.
bool loc_add_dot(char* name, std::size_t capacity);

// True when `name` matches `pattern`, letters compared without regard to case. A name without
// a dot is matched as if it ended in one: README matches "*.*", "README." and "READ*", but not
// "README". Names of any length. Errors: none.
bool loc_wild_match(const char* name, const char* pattern);

// Builds the target name of a copy or rename from the source name and a pattern, as DOS does:
// "*.BAK" turns PROG1.H into PROG1.BAK, "X?Z.*" turns ABC.H into XBZ.H. An empty pattern gives
// the source name, a pattern without wildcards the pattern. Writes `out` (room for `capacity`
// bytes with the terminating zero); the inputs are not changed. Returns false, with `out`
// empty, when the name does not fit: a cut name would name another file. Errors: only that
// refusal.
bool loc_wild_target(const char* source, const char* pattern, char* out, std::size_t capacity);
