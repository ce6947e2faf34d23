// SPDX-License-Identifier: Apache-2.0
// Scenario files (--script): the steps the control plays against the PC once the PC has opened
// the line. One step a line; '#' starts a comment line; blank lines are skipped:
//
//   send MNEMONIC [FIELD...]        sends one telegram, once the PC is idle
//   send MNEMONIC* FILE [PIECE]     sends FILE's bytes as a series of MNEMONIC telegrams of
//                                   PIECE data bytes (1 to 252, default 252), each after the
//                                   PC's T_OK, then T_FD
//   expect MNEMONIC [FIELD...] [...]  the PC's next telegram is this one: the mnemonic alone
//                                   without fields, else exactly these bytes (with "..." at
//                                   the end: beginning with them)
//   expect MNEMONIC* [FILE]         the PC sends a series of MNEMONIC telegrams: each is
//                                   acknowledged with T_OK, and on T_FD their data go to FILE
//   wait-idle [DURATION]            until the PC has been idle for DURATION (default 500ms)
//   wait-for MNEMONIC               until a request MNEMONIC of the PC has been answered
//   pause DURATION                  lets DURATION pass (the PC is served meanwhile)
//
// FIELDs: "text" (its bytes and a zero byte; no escapes, so "\OLD" is a backslash and OLD),
// a decimal byte (0 to 255), u16:N and u32:N (big-endian numbers), 0xHEX (bytes as written).
// T_ER N and T_BD N with one number stand for class 1 and the code N. DURATION: 500ms, 2s,
// 1.5s or a bare number of milliseconds. FILEs are relative to the script's directory.
//
// Topics add keywords of their own (SimScriptStepKind, sim/registry.h); such a step stands
// for the built-in steps its expansion gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/registry.h"
#include "sim/series.h"

struct ScriptStep {
    enum class Kind { kSend, kSendSeries, kExpect, kExpectSeries, kWaitIdle, kWaitFor, kPause };
    Kind kind = Kind::kPause;
    int line = 0;
    std::string source;  // the step as written, for the log
    std::string mnemonic;
    SimBytes payload;              // kSend, kExpect
    bool payload_given = false;    // kExpect: false compares the mnemonic only
    bool prefix = false;           // kExpect: the payload only has to begin with the bytes
    std::vector<SimBytes> pieces;  // kSendSeries
    std::string file;              // kExpectSeries: where the data go; empty for nowhere
    int ms = 0;                    // kWaitIdle, kPause
};

struct SimScript {
    std::vector<ScriptStep> steps;
};

// How long a step that waits for the PC (expect, wait-for, wait-idle) waits at most.
constexpr int kScriptStepWaitMs = 10000;
constexpr int kScriptIdleMs = 500;

// Reads and checks a scenario file. Errors: false with `error` ("FILE line N: what").
bool sim_load_script(const std::string& path, const SimRegistry& registry, SimScript& script,
                     std::string& error);
// The same for a scenario's text; FILEs are relative to `base_dir`.
bool sim_parse_script(const std::string& text, const std::string& base_dir,
                      const SimRegistry& registry, SimScript& script, std::string& error);

// A word in quotes, for topics whose steps expand into lines with texts.
std::string sim_script_quote(const std::string& text);

// FIELDs as the send and expect steps write them ("text", a byte, u16:N, u32:N, 0xHEX, apart
// by blanks), appended to `bytes` as they stand; for topics that read telegrams from files of
// their own. Errors: false with `error` for a faulty field or a text without its closing quote.
bool sim_parse_field_text(const std::string& text, SimBytes& bytes, std::string& error);
