// The control's answers to the PC's telegrams: the login state and one handler per served
// request. Requests it does not serve are refused with T_ER class 1 code 23 (the control does
// not accept that telegram in its state); a served request with a malformed payload gets 50
// ("Parameter errror"). The PC's acknowledgements (T_ family, X_OK, X_ER) get no answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/files.h"
#include "sim/options.h"

// The control's error numbers that the library does not name itself.
constexpr std::uint8_t kCtlLoginNotPossible = 49;
constexpr std::uint8_t kCtlParameterError = 50;

// The attribute selector of write protection in C_FA.
constexpr std::uint8_t kAttributeWriteProtection = 3;

struct ControlConfig {
    std::string root;
    bool has_access_code = false;
    std::string access_code;
    std::vector<RefusedLogin> refused_logins;
};

class ControlSession {
   public:
    explicit ControlSession(ControlConfig config);

    // Answers one telegram of the PC: `reply` gets the answer, or stays empty for none.
    void handle(const std::uint8_t* telegram, std::size_t length, std::vector<std::uint8_t>& reply);

    bool logged_in() const { return !login_.empty(); }
    // True once the PC has logged out (A_LO answered).
    bool logged_out() const { return logged_out_; }

    // The telegram as the log may show it: the access code of a C_FA masked with '*'.
    static std::vector<std::uint8_t> log_view(const std::uint8_t* telegram, std::size_t length);

   private:
    using Payload = std::vector<std::uint8_t>;
    struct Handler {
        const char* mnemonic;
        bool needs_login;
        void (ControlSession::*serve)(const Payload& payload, std::vector<std::uint8_t>& reply);
    };
    static const Handler kHandlers[];

    void login(const Payload& payload, std::vector<std::uint8_t>& reply);
    void logout(const Payload& payload, std::vector<std::uint8_t>& reply);
    void change_attribute(const Payload& payload, std::vector<std::uint8_t>& reply);
    void delete_file(const Payload& payload, std::vector<std::uint8_t>& reply);

    bool access_code_matches(const std::string& code) const;

    ControlConfig config_;
    ControlFiles files_;
    std::string login_;
    bool logged_out_ = false;
};

// "T_OK", and "T_ER" with class 1 and the code.
void control_reply_ok(std::vector<std::uint8_t>& reply);
void control_reply_error(std::vector<std::uint8_t>& reply, std::uint8_t code);
