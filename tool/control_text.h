// SPDX-License-Identifier: Apache-2.0
// Every text that came from the control, made fit for the user's terminal: the control's texts
// and names are ISO 8859-1, the terminal's are UTF-8; a control character (an escape sequence
// could set the window title or clear the screen) is shown escaped as "\x1b"; the access code
// is masked wherever it appears; and an empty text is replaced by a text that says what it
// stands for. Both tools print the control's texts through tool_control_text only.
//
// Thread rules: any thread for the conversions; tool_control_text_mask is called once the code
// is read, before texts are shown, and not while another thread shows a text.
#pragma once

#include <string>

// Converts an ISO 8859-1 text to UTF-8 for the terminal: each byte below 0x20, 0x7F and each of
// 0x80 to 0x9F (C1 controls) as "\xNN" (hex, lower case); every occurrence of the masked
// access code as as many "*"; an empty text as `if_empty`. Errors: none.
std::string tool_control_text(const std::string& text, const std::string& if_empty = "");

// The access code to mask in every text shown from now on (copied; null or an empty code masks
// nothing, a code longer than an access code can be is cut to that length).
// tool_read_access_code registers the code it reads. Errors: none.
void tool_control_text_mask(const char* access_code);

// A name of the control as a local name: ISO 8859-1 to UTF-8, nothing escaped (the caller
// refuses names it cannot use). Errors: none.
std::string tool_latin1_to_utf8(const std::string& text);

// A local UTF-8 text as the control's ISO 8859-1. Returns true with `out` filled; false when
// `text` is no valid UTF-8 or holds a character beyond U+00FF, and `bad` (when given) gets
// that character as UTF-8 (or the first bad byte). Errors: only that refusal.
bool tool_utf8_to_latin1(const std::string& text, std::string& out, std::string* bad = nullptr);
