// SPDX-License-Identifier: Apache-2.0
// What the simulated control serves, gathered from its topic files. Each sim/<topic>.cpp adds
// its pieces with a SimRegistration at namespace scope, so a new topic needs no change to any
// other file:
//
//     void serve_delete(SimRequest& request) { ... request.answer_ok(); }
//     const SimRegistration kDelete{SimHandler{"C_FD", SimAccess::kLoggedIn, &serve_delete}};
//     const SimRegistration kPiece{SimTopicOption{"--piece", "N", "data bytes per S_FL",
//                                                 1, 252, "252"}};
//
// A handler answers one request of the PC (sim/request.h). A topic option is parsed, checked
// and listed in --help with the built-in ones; its value reaches the handlers through
// SimSession::setting. A script step kind gives the scenario files a keyword of the topic's
// own, which stands for lines of the built-in steps (sim/script.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SimRequest;

enum class SimAccess {
    kAnyone,    // served in every state
    kLoggedIn,  // refused with 23 until a login has been accepted
};

struct SimHandler {
    const char* mnemonic;  // the request's four characters
    SimAccess access;
    void (*serve)(SimRequest& request);
    // Changes the copy of a request that goes to the log, to hide a secret it carries; null
    // when the request holds none.
    void (*mask_for_log)(std::vector<std::uint8_t>& telegram) = nullptr;
};

struct SimTopicOption {
    const char* name;        // "--piece", as given on the command line
    const char* value_name;  // "N", shown in --help
    const char* help;        // one line for --help
    // A number from `min` to `max`; with min > max any text that is not empty.
    long min;
    long max;
    const char* fallback;  // the value when the option is not given; "" for none
    // Checks a given value further (a file the topic reads, say), so that a faulty one ends
    // zemsim at start like any wrong usage; false with `error`. Null when the range suffices.
    bool (*check)(const std::string& value, std::string& error) = nullptr;
};

struct SimScriptStepKind {
    const char* keyword;  // the first word of the step's line
    const char* usage;    // "KEYWORD ARGS", shown in parse errors
    // Turns the step's words (quotes removed) into the lines of built-in steps it stands for;
    // false with `error` when the words do not fit.
    bool (*expand)(const std::vector<std::string>& words, std::vector<std::string>& lines,
                   std::string& error);
};

class SimRegistry {
   public:
    // Each keeps the first entry for a name; a second one is noted in problems().
    void add(const SimHandler& handler);
    void add(const SimTopicOption& option);
    void add(const SimScriptStepKind& kind);

    // The handler for a telegram's first four bytes; null when none serves it.
    const SimHandler* find_handler(const std::uint8_t* telegram, std::size_t length) const;
    const SimTopicOption* find_option(const std::string& name) const;
    const SimScriptStepKind* find_step(const std::string& keyword) const;

    const std::vector<SimHandler>& handlers() const { return handlers_; }
    const std::vector<SimTopicOption>& options() const { return options_; }

    // One text per name that two entries claim; empty when there is no clash.
    const std::vector<std::string>& problems() const { return problems_; }

   private:
    std::vector<SimHandler> handlers_;
    std::vector<SimTopicOption> options_;
    std::vector<SimScriptStepKind> steps_;
    std::vector<std::string> problems_;
};

// The registry that zemsim serves with, filled by the SimRegistrations of the topic files
// before main() runs.
SimRegistry& sim_registry();

struct SimRegistration {
    explicit SimRegistration(const SimHandler& handler) { sim_registry().add(handler); }
    explicit SimRegistration(const SimTopicOption& option) { sim_registry().add(option); }
    explicit SimRegistration(const SimScriptStepKind& kind) { sim_registry().add(kind); }
};
