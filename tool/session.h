// The steps of a tool's session with the control that every tool takes alike: the login with
// the older controls' name as a second try, and telling a failure of the line (after which
// nothing more can reach the control) from a refusal by the control.
#pragma once

#include <cstdint>

// True when `result` is a failure of the line itself (one of the link's own codes, not an
// error number of the control): after it no request can arrive, the logout included.
bool tool_is_link_failure(std::uint16_t result);

// Logs in with `name`; when the control refuses it with 30 ("Wrong password") and `fallback`
// is given, logs in again with `fallback`. Returns 0, or the link failure that ends the
// session. Errors: a link failure (tool_is_link_failure); a refusal by the control is not
// reported here: it shows itself in the results of the requests that follow.
std::uint16_t tool_log_in(const char* name, const char* fallback);

// The login name of the control's file system, and the name older controls know instead.
constexpr char kToolFileSystemLogin[] = "FILESYS";
constexpr char kToolFileLogin[] = "FILE";
