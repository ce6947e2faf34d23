// SPDX-License-Identifier: Apache-2.0
// A read stream over bytes held in memory, for tests of code that reads a file through a
// stream: any bytes (zero bytes and an empty text included), and a flag that tells when the
// code under test has closed it.
#pragma once

#include <cstdio>
#include <string>

// Opens a stream that reads `data`; `closed`, when given, is set to true once it is closed.
// Close it with fclose.
std::FILE* open_memory_stream(const std::string& data, bool* closed = nullptr);
