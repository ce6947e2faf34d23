// SPDX-License-Identifier: Apache-2.0
// The steps of a tool's session with the control that every tool takes alike: the login with
// the older controls' name as a second try, and telling the results after which the tool asks
// nothing more of the control from a refusal by the control.
#pragma once

#include <cstdint>

// True when the tool sends no further request after `result`, the logout included: the line
// failed (link_line_failed), or the user's key ended a wait for a reply that did not come (24),
// so that a further request would wait the same way. Every other code (a control that
// answered, if only with an error or a telegram out of place) leaves the session open.
// Errors: none.
bool tool_session_over(std::uint16_t result);

// Logs in with `name`; when the control refuses it with 30 ("Wrong password") and `fallback`
// is given, logs in again with `fallback`. Returns 0, or the link failure that ends the
// session. Errors: a result that ends the session (tool_session_over); a refusal by the control is
// not reported here: it shows itself in the results of the requests that follow.
std::uint16_t tool_log_in(const char* name, const char* fallback);

// The login name of the control's file system, and the name older controls know instead.
constexpr char kToolFileSystemLogin[] = "FILESYS";
constexpr char kToolFileLogin[] = "FILE";
