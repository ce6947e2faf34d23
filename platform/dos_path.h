// SPDX-License-Identifier: Apache-2.0
// DOS names on the host's disk: a DOS user or the control names files with backslashes and
// without regard to case, while the host's names are case-sensitive. A name that does not exist
// as written is matched without regard to case, as DOS would; a name that matches more than
// one entry that way is not guessed at.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class PlatDir;

// True when the two names are the same but for the case of ASCII letters. Errors: none.
bool plat_same_without_case(std::string_view a, std::string_view b);

enum class PlatDosMatch { Found, Missing, Ambiguous };

// Finds the entry of `dir` that answers to the single name `name` (no separators): the entry
// of exactly that name when there is one, else the one entry whose name differs only in case.
// Found: `host_name` holds the entry's name as the host spells it. Missing: no entry answers
// (`host_name` is `name`). Ambiguous: several entries differ from `name` only in case.
// Errors: a directory that cannot be read gives Missing with `error` set to its errno;
// `error` is 0 otherwise.
PlatDosMatch plat_dos_find(const PlatDir& dir, const char* name, std::string& host_name,
                           int& error);

// Opens the file for reading in binary mode. `as_given` is tried as written first; when that
// fails, `dos_name` is resolved component by component (backslashes or slashes), each
// component found with plat_dos_find, symbolic links followed. Returns null when no single
// file answers to the name. Errors: only that refusal.
std::FILE* plat_open_dos_file(const char* as_given, const char* dos_name);
