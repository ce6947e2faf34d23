// Opening a file that a DOS user named: the name may use backslashes and may differ in case
// from the name on the host's disk, as DOS does not tell case apart.
#pragma once

#include <cstdio>

// Opens the file for reading in binary mode. `as_given` is tried as written first; when that
// fails, `dos_name` is resolved component by component, each component matched without regard
// to case; a component that matches more than one entry is not guessed at. Returns null when
// no single file answers to the name.
std::FILE* plat_open_dos_file(const char* as_given, const char* dos_name);
