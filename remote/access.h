// SPDX-License-Identifier: Apache-2.0
// Opening and closing the access to the control: the login ("A_LG") and the logout ("A_LO").
#pragma once

#include <cstddef>
#include <cstdint>

// Login and logout names are sent with at most this many characters.
constexpr std::size_t kCmdLoginNameLength = 15;

// Pause after every logout, so that the control has finished with it before the line is
// closed or used again.
constexpr std::uint32_t kCmdLogoutPauseMs = 100;

// Logs in with `name` (cut to 15 characters). The name "DNC" also clears the message
// acknowledgement state. Returns 0. Errors: the transaction's result (link_transact): a link
// error, 21 for another reply, 255 for an error text, or the control's refusal (for example 30
// "Wrong password", 49 "Log in not possible").
std::uint16_t cmd_login(const char* name);

// Logs out, with `name` (cut to 15 characters) when it is given and not empty. Returns 0, after
// a pause of 100 ms whatever the result. Errors: the transaction's result, as cmd_login.
std::uint16_t cmd_logout(const char* name);
