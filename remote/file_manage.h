// SPDX-License-Identifier: Apache-2.0
// File management on the control: a directory removed ("C_DD"), made ("C_DM") or made the
// current one ("C_DC"), a file renamed ("C_FR") or copied within the control ("C_FC"). Each is
// one request that the control answers with T_OK.
//
// Names are upper-cased unless cmd_options keeps their case. Every operation returns 0 when
// the control answered T_OK, else the transaction's result: a link error, the control's own
// code (for example 31 name invalid, 32 no such file, 34 exists already, 47 directory or drive
// cannot be changed, 48 cannot be renamed, 54 directory cannot be removed, 55 no such
// directory), 255 for an error text, 21 for another reply. A name longer than 79 characters
// gives 31 and nothing is sent: cut short it would name another file or directory.
#pragma once

#include <cstdint>

// Errors: 31 for a name that does not fit; the transaction's result.
std::uint16_t cmd_delete_directory(const char* name);
std::uint16_t cmd_make_directory(const char* name);
std::uint16_t cmd_change_directory(const char* path);

// Errors: 31 when either name does not fit; the transaction's result.
std::uint16_t cmd_rename_file(const char* old_name, const char* new_name);
std::uint16_t cmd_copy_file(const char* source_name, const char* target_name);
