// SPDX-License-Identifier: Apache-2.0
// A file a tool reads from start to end, given by name: a regular file, or a FIFO (a named
// pipe) whose writer, a program of its own, may start later. A FIFO is opened without
// waiting for its writer, so that the tool is not held in open() before its work begins, and
// read as a stream once the writer's bytes come.
#pragma once

#include <cstdio>

#include "platform/clock.h"

enum class PlatInputKind { kRegular, kFifo };

// Opens `path` for reading. Returns 0 with the stream and its kind. Errors: the system's
// errno (ENOENT, EACCES, ...); ENOTSUP for a path that is neither a regular file nor a FIFO
// (a directory, a device, a socket). A FIFO's stream does not block until
// plat_input_make_blocking.
int plat_open_input(const char* path, std::FILE*& stream, PlatInputKind& kind);

// Ready once a FIFO opened by plat_open_input has bytes to read or its writer has come and
// gone again; before that a read would take the missing writer for the end of the data.
class PlatInputWake final : public PlatWakeSource {
   public:
    explicit PlatInputWake(std::FILE* stream);
    bool ready() override;
    int wait_fd() override { return fd_; }

   private:
    int fd_;
};

// Reads of `stream` wait for the writer's bytes from now on. Errors: the system's errno.
int plat_input_make_blocking(std::FILE* stream);

// Standard input as a stream of its own (its descriptor duplicated), for a tool that reads
// its data there and closes the stream when done. Errors: null, errno set.
std::FILE* plat_stdin_stream();
