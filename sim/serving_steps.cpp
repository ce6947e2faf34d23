// SPDX-License-Identifier: Apache-2.0
// Scenario steps for the control's requests to the PC when the PC serves its file system:
// each sends the request and expects the PC's answer. A step that ends with a CODE expects
// T_ER with that code; without one it expects the request's success answer.
//
//   remove-dir NAME [CODE]             C_DD, T_OK
//   make-dir NAME [CODE]               C_DM, T_OK
//   delete-file NAME [CODE]            C_FD, T_OK
//   rename-file OLD NEW [CODE]         C_FR, T_OK
//   copy-file SOURCE TARGET [CODE]     C_FC, T_OK
//   change-dir PATH [CODE]             C_DC, T_OK
//   protect-file NAME VALUE [CODE]     C_FA with the write-protection selector 3, VALUE (0
//                                      writable, else read-only) and an empty access code;
//                                      T_OK
//   file-info NAME [CODE]              R_FI, S_FI
//   drive-info [CODE]                  R_DI, S_DI
//   list-dir [FILE]                    R_DR, the PC's S_DR series (its data into FILE)
#include <cstdlib>

#include "sim/registry.h"
#include "sim/script.h"

namespace {

constexpr char kProtectionSelector[] = "3";
constexpr long kMaxCode = 255;

bool is_code(const std::string& word) {
    if (word.empty() || word.size() > 3) return false;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
    }
    return std::strtol(word.c_str(), nullptr, 10) <= kMaxCode;
}

// Sends `request` with `names` quoted after `fields`, expecting `success` or, when the words
// hold one more than the names, T_ER with that code.
bool request_step(const std::vector<std::string>& words, std::size_t names, const char* request,
                  const std::string& fields, const char* success, std::vector<std::string>& lines,
                  std::string& error) {
    if (words.size() != names && words.size() != names + 1) {
        error = "wrong number of words";
        return false;
    }
    std::string send = std::string("send ") + request + fields;
    for (std::size_t i = 0; i < names; ++i) send += " " + sim_script_quote(words[i]);
    std::string expect = std::string("expect ") + success;
    if (words.size() == names + 1) {
        if (!is_code(words[names])) {
            error = "\"" + words[names] + "\" is no CODE from 0 to 255";
            return false;
        }
        expect = "expect T_ER " + words[names];
    }
    lines = {send, expect};
    return true;
}

bool remove_dir(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    return request_step(w, 1, "C_DD", "", "T_OK", l, e);
}
bool make_dir(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    return request_step(w, 1, "C_DM", "", "T_OK", l, e);
}
bool delete_file(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    return request_step(w, 1, "C_FD", "", "T_OK", l, e);
}
bool rename_file(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    return request_step(w, 2, "C_FR", "", "T_OK", l, e);
}
bool copy_file(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    return request_step(w, 2, "C_FC", "", "T_OK", l, e);
}
bool change_dir(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    return request_step(w, 1, "C_DC", "", "T_OK", l, e);
}
bool file_info(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    return request_step(w, 1, "R_FI", "", "S_FI", l, e);
}
bool drive_info(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    return request_step(w, 0, "R_DI", "", "S_DI", l, e);
}

// C_FA: selector, value, the name, and the access code (none) after it.
bool protect_file(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    if (w.size() < 2 || !is_code(w[1])) {
        e = "a NAME and a VALUE from 0 to 255";
        return false;
    }
    std::vector<std::string> rest{w[0]};
    rest.insert(rest.end(), w.begin() + 2, w.end());
    if (!request_step(rest, 1, "C_FA", std::string(" ") + kProtectionSelector + " " + w[1], "T_OK",
                      l, e)) {
        return false;
    }
    l[0] += " \"\"";
    return true;
}

bool list_dir(const std::vector<std::string>& w, std::vector<std::string>& l, std::string& e) {
    if (w.size() > 1) {
        e = "at most a FILE";
        return false;
    }
    l = {"send R_DR", "expect S_DR*" + (w.empty() ? std::string() : " " + w[0])};
    return true;
}

const SimRegistration kRemoveDir{
    SimScriptStepKind{"remove-dir", "remove-dir NAME [CODE]", &remove_dir}};
const SimRegistration kMakeDir{SimScriptStepKind{"make-dir", "make-dir NAME [CODE]", &make_dir}};
const SimRegistration kDeleteFile{
    SimScriptStepKind{"delete-file", "delete-file NAME [CODE]", &delete_file}};
const SimRegistration kRenameFile{
    SimScriptStepKind{"rename-file", "rename-file OLD NEW [CODE]", &rename_file}};
const SimRegistration kCopyFile{
    SimScriptStepKind{"copy-file", "copy-file SOURCE TARGET [CODE]", &copy_file}};
const SimRegistration kChangeDir{
    SimScriptStepKind{"change-dir", "change-dir PATH [CODE]", &change_dir}};
const SimRegistration kProtectFile{
    SimScriptStepKind{"protect-file", "protect-file NAME VALUE [CODE]", &protect_file}};
const SimRegistration kFileInfo{
    SimScriptStepKind{"file-info", "file-info NAME [CODE]", &file_info}};
const SimRegistration kDriveInfo{SimScriptStepKind{"drive-info", "drive-info [CODE]", &drive_info}};
const SimRegistration kListDir{SimScriptStepKind{"list-dir", "list-dir [FILE]", &list_dir}};

}  // namespace
