// SPDX-License-Identifier: Apache-2.0
// Serving the control's requests for the PC's listings and file management: the serving
// program receives a request (link_receive_request) and hands it here whole, with its length,
// so that every name is taken with its bounds: a name whose zero byte is not within the
// request, or that is longer than 79 characters, is refused with 31 before anything is looked
// up.
//
//   R_DI  cmd_answer_drive_info       C_DD name  cmd_answer_delete_directory
//   R_DR  the served root's current   C_DM name  cmd_answer_make_directory
//         directory read into the     C_DC path  cmd_answer_change_directory
//         local list, then            C_FD name  cmd_answer_delete_file
//         cmd_answer_directory        C_FR       cmd_answer_rename_file
//   R_FI  cmd_answer_file_info        C_FC       cmd_answer_copy_file
//                                     C_FA       cmd_answer_set_attributes
#pragma once

#include <cstdint>

// Answers `request` (`length` bytes). Returns the answer's result (see the answers' headers).
// Errors: 22 with nothing sent for a request this does not serve; 31 sent with T_ER for a
// name that is not whole; 45 sent with T_ER when the directory asked for by R_DR cannot be
// read (or there is no served root); the answers' errors.
std::uint16_t cmd_serve_request(const std::uint8_t* request, std::uint16_t length);
