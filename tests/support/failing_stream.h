// SPDX-License-Identifier: Apache-2.0
// A read stream for tests that gives some bytes and then fails, as a disk with a bad sector or
// a share that went away would: the reader sees a read error, not the end of the file.
#pragma once

#include <cstdio>
#include <string>

// Opens a stream that reads `data` and then fails with EIO on the next read. Close it with
// fclose.
std::FILE* open_failing_stream(const std::string& data);
