// SPDX-License-Identifier: Apache-2.0
// The state of the simulated control that outlives one request: the login, the file system
// with its session directory, the values of the topics' options, and the telegrams the control
// wants to send on its own once the PC is idle. The topics' handlers reach it through
// SimRequest::session().
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/files.h"

struct RefusedLogin {
    std::string name;
    std::uint8_t code;
};

struct SimConfig {
    std::string root;
    bool has_access_code = false;
    std::string access_code;
    std::vector<RefusedLogin> refused_logins;
    // Every topic option with its value, or its fallback when it was not given.
    std::map<std::string, std::string> settings;
};

class SimSession {
   public:
    explicit SimSession(SimConfig config);

    // ---- login ----
    bool logged_in() const { return !login_.empty(); }
    const std::string& login_name() const { return login_; }
    void log_in(const std::string& name);
    void log_out();
    // True once the PC has logged out (and not logged in again since).
    bool logged_out() const { return logged_out_; }
    const std::vector<RefusedLogin>& refused_logins() const { return config_.refused_logins; }
    // False without a configured access code. Takes the same time wherever the codes differ.
    bool access_code_matches(const std::string& code) const;

    ControlFiles& files() { return files_; }

    // ---- topic options ----
    // The value of a topic option; empty for a name no topic registered.
    const std::string& setting(const std::string& name) const;
    // The value as a number (registered numeric options are checked when parsed); 0 when it
    // is not one.
    long setting_number(const std::string& name) const;

    // ---- the control's own telegrams ----
    // Sends `telegram` once the PC is idle, at the earliest `delay_ms` after the handler
    // returns (an X_OK for a message of the PC, an M_DR when the control is ready again).
    void send_when_idle(std::vector<std::uint8_t> telegram, int delay_ms = 0);
    struct QueuedTelegram {
        std::vector<std::uint8_t> telegram;
        int delay_ms;
    };
    // The engine takes what the handlers queued.
    std::vector<QueuedTelegram> take_queued();

   private:
    SimConfig config_;
    ControlFiles files_;
    std::string login_;
    bool logged_out_ = false;
    std::vector<QueuedTelegram> queued_;
};
