// SPDX-License-Identifier: Apache-2.0
// The simulated control for end-to-end tests: a scratch file system for it, and the zemsim
// program started on a pseudo-terminal of its own.
//
// Usage:
//
//     SimRoot root;                                    // fresh scratch directory
//     root.add_file("PLC:CYCLE.SYS", "data", true);    // write-protected file on drive PLC
//     root.add_file("PLC:SUB\\X.NC");                  // deeper directories are created
//     SimControl sim({"--baud", "9600", "--access-code", "40219"}, root.path());
//     setenv("ZEM_COM1", sim.device().c_str(), 1);     // the library's COM1 is the simulator
//     ... run the code under test against COM1 ...
//     EXPECT_FALSE(root.exists("PLC:CYCLE.SYS"));
//     auto lines = sim.telegram_lines();                // e.g. "PC>CTL C_FD 504c433a..."
//     EXPECT_EQ(sim.stop(), 0);
//
// A scenario the simulator plays against the code under test (see sim/README.md):
//
//     SimControl sim({"--script", script_path}, root.path());
//     ... the code under test serves the control's requests ...
//     EXPECT_TRUE(sim.wait_for_line("SCRIPT done", 5000));
//     EXPECT_EQ(sim.stop(), 0);                         // 3 after a mismatch
//
// The simulator always writes its telegram log into a scratch directory of the SimControl
// (unless `args` holds a --log of its own). Log lines: "PC>CTL <mnemonic> <payload hex>" and
// "CTL>PC <mnemonic> <payload hex>" (the hex field is left out for an empty payload), plus
// "FAULT ..." and "ERROR ..." lines for injected faults and failed blocks. An access code in a
// C_FA payload appears masked as '*' bytes (2a). The log line of a request is written before
// the simulator answers it, and the line of the answer before the answer is sent, so both are
// there when the code under test has its reply.
//
// The simulator is ended with SIGTERM by stop() or the destructor, and also when the test
// process (the thread that created the SimControl) exits, so it never outlives a test. The
// program is found as zemsim beside the running test program (both live in <build>/bin), or
// at the path in the environment variable ZEMSIM.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/scratch_directory.h"

// A scratch directory that serves as the control's file system: each subdirectory is a drive.
// Removed with everything in it when the SimRoot goes.
class SimRoot {
   public:
    SimRoot();
    ~SimRoot();
    SimRoot(const SimRoot&) = delete;
    SimRoot& operator=(const SimRoot&) = delete;

    const std::string& path() const { return path_; }

    // Creates the control's file `name` ("DRIVE:NAME" or "DRIVE:DIR\\NAME", written with the
    // case it should have on disk) with `content`; `write_protected` clears its owner-write
    // bit. Missing directories are created. Throws std::runtime_error on failure.
    void add_file(const std::string& name, const std::string& content = {},
                  bool write_protected = false);
    // Creates an empty drive or directory ("PLC:" or "PLC:SUB").
    void add_directory(const std::string& name);

    // The host path of a control name, taken literally (no case matching).
    std::string host_path(const std::string& name) const;
    bool exists(const std::string& name) const;
    bool write_protected(const std::string& name) const;
    std::string content(const std::string& name) const;
    // Waits until the file `name` exists with `expected` as its content (the simulator stores a
    // received file just after it logs the end of the series); false after `timeout_ms`.
    bool wait_for_content(const std::string& name, const std::string& expected,
                          int timeout_ms) const;

   private:
    ScratchDirectory directory_;
    std::string path_;
};

class SimControl {
   public:
    // Starts zemsim with `--root root`, a scratch `--log` and `args`, and waits (at most 5 s)
    // for its "zemsim: listening on <device>" line. Throws std::runtime_error when it does not
    // start; the message then holds what it wrote to standard error.
    SimControl(const std::vector<std::string>& args, const std::string& root);
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // The pseudo-terminal (or --device) the simulator serves: set ZEM_COM<n> to it.
    const std::string& device() const { return device_; }
    pid_t pid() const { return pid_; }
    const std::string& log_path() const { return log_path_; }

    // Every line of the log so far, and only the telegram lines ("PC>CTL ..", "CTL>PC ..").
    std::vector<std::string> log_lines() const;
    std::vector<std::string> telegram_lines() const;
    // Waits until the log holds at least `count` telegram lines; false after `timeout_ms`.
    bool wait_for_telegrams(std::size_t count, int timeout_ms) const;
    // Waits until the log holds a line that begins with `prefix`; false after `timeout_ms`.
    bool wait_for_line(const std::string& prefix, int timeout_ms) const;
    // What the simulator wrote to standard error.
    std::string stderr_text() const;

    // Ends the simulator with SIGTERM and waits for it. Returns its exit status (0 for a clean
    // end), 128 + the signal when a signal killed it, or the status of an earlier end.
    int stop();
    // Waits for the simulator to end on its own (as with --once). Returns its exit status as
    // stop() does, or -1 when it is still running after `timeout_ms`.
    int wait_exit(int timeout_ms);
    bool running();

   private:
    int reap(bool block);
    // Sleeps until `done()` holds, waking whenever the simulator writes to its log.
    template <typename Done>
    bool wait_for_log(Done done, int timeout_ms) const;

    ScratchDirectory scratch_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string device_;
    std::string log_path_;
    std::string stderr_path_;
};

// The library's link to a running simulator: ZEM_COM1 names its device and COM1 is opened at
// `baud` (the simulator's rate); closed, and ZEM_COM1 unset, when the object goes.
//
//     SimControl sim({}, root.path());
//     SimLink link(sim);
//     ASSERT_TRUE(link.opened());
class SimLink {
   public:
    explicit SimLink(const SimControl& sim, std::int32_t baud = 9600);
    ~SimLink();
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    bool opened() const { return opened_; }

   private:
    bool opened_ = false;
};

// The simulator program: $ZEMSIM, or zemsim in the directory of the running program.
std::string sim_program_path();
