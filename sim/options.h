// SPDX-License-Identifier: Apache-2.0
// Command line of zemsim: what the simulated control serves and how its line behaves.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/control_state.h"
#include "sim/frame_fault_kinds.h"
#include "sim/registry.h"

// The rate of each kind of injected fault (0 to 1) and the length of an injected delay.
struct FaultRates {
    double drop = 0;      // a byte on the line is lost (either direction)
    double corrupt = 0;   // a byte on the line arrives with wrong bits (either direction)
    double nak = 0;       // a good block of the PC is refused with NAK
    double lose_ack = 0;  // the acknowledgement of a good block is lost
    double delay = 0;     // the control waits before it answers a request
    int delay_ms = 500;
    double conflict = 0;  // the control answers the PC's ENQ with an ENQ of its own
    // The PC's DLE "1" for a block of the control is lost: each with this chance, and the
    // one with this number (counted from 1 over the whole run; 0 for none).
    double lose_pc_ack = 0;
    unsigned long lose_pc_ack_at = 0;
    // The faults of one kind of byte of a block, for each kind and side.
    FrameFaultRule frame[kFrameFaultKinds][kFaultSides];
};

// A telegram the control sends on its own this long after the PC opened the line.
struct TimedTelegram {
    std::vector<std::uint8_t> telegram;
    int after_ms = 0;
};

// The answer to one request, in place of the handler's: T_ER with a code, or given telegrams
// (the first answers the request, each next one the PC's following T_OK).
struct RequestOverride {
    std::string mnemonic;
    bool refuse = false;
    std::uint8_t code = 0;
    std::vector<std::vector<std::uint8_t>> replies;
};

struct SimOptions {
    std::string root;
    std::string device;     // serve this serial port instead of a new pseudo-terminal
    std::string link_path;  // symbolic link to the pseudo-terminal
    std::string log_path;
    std::string script_path;
    std::string start_directory;  // --drive: the current drive and directory at start
    long baud = 9600;
    bool has_access_code = false;
    std::string access_code;
    std::vector<RefusedLogin> refused_logins;
    std::vector<TimedTelegram> unsolicited;
    std::vector<RequestOverride> overrides;
    // Every topic option of the registry: its value, or its fallback.
    std::map<std::string, std::string> settings;
    bool pace = false;
    bool once = false;
    FaultRates faults;
    std::uint64_t seed = 0;
};

enum class OptionsResult { kRun, kHelp, kVersion, kError };

// Parses the arguments (argv[0] is the program); the topic options of `registry` are taken
// with the built-in ones. On kError, `error` says what is wrong. The value of --access-code is
// overwritten with '*' in argv once it has been copied, so that it does not stay readable in
// the process list.
OptionsResult sim_parse_options(int argc, char** argv, const SimRegistry& registry,
                                SimOptions& options, std::string& error);

// Parses a fault list such as "drop=0.01,nak=0.05,delay=0.1:500ms".
bool sim_parse_faults(const std::string& faults, FaultRates& rates, std::string& error);

// "500ms", "2s", "1.5s" or a bare number of milliseconds, at most an hour.
bool sim_parse_duration_ms(const std::string& text, int& ms);

// Hex digits into bytes ("0a1b"); false for an odd count or another character.
bool sim_parse_hex(const std::string& text, std::vector<std::uint8_t>& bytes);

// False with `error` when a topic option of `registry` has the name of a built-in one.
bool sim_check_topic_options(const SimRegistry& registry, std::string& error);

// The text of --help, with the topic options of `registry`.
std::string sim_usage(const SimRegistry& registry);
