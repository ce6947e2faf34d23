// SPDX-License-Identifier: Apache-2.0
// Paths on the control as users may write them: "/" stands for the control's "\" everywhere
// (a control's names cannot hold "/"), so "PLC:/SUB/A.BIN" is "PLC:\SUB\A.BIN" and nobody
// needs to quote backslashes. Every command that takes a control path passes it through
// zem_control_path first. Text operations only; none of them can fail.
#pragma once

#include <string>

namespace CLI {
class Option;
}

// `path` with each "/" turned into "\".
std::string zem_control_path(const std::string& path);

// A control path cut before its last name: `directory` keeps the drive and the separators up
// to that name ("PLC:\SUB\" of "PLC:\SUB\A.BIN", "NC:" of "NC:A.BIN", "" of "A.BIN"), `name`
// is the rest (empty for a path that ends with "\" or ":").
struct ZemControlSplit {
    std::string directory;
    std::string name;
};
ZemControlSplit zem_split_control_path(const std::string& path);

// The directory as C_DC takes it: without a final "\" unless it is the drive's top ("PLC:\")
// or the top of the current drive ("\"); "" stays "" (the current directory).
std::string zem_control_directory(const std::string& directory);

// `name` in `directory` (as zem_split_control_path gives it, or any directory path): a "\" is
// put between them unless the directory ends with "\" or ":" or is empty.
std::string zem_join_control_path(const std::string& directory, const std::string& name);

// Makes a command-line option (or positional) of control paths take them as the control does:
// each value passes through zem_control_path and from UTF-8 into the control's ISO 8859-1; a
// value with a character ISO 8859-1 cannot hold is a usage error that names it. Returns
// `option`.
CLI::Option* zem_take_control_paths(CLI::Option* option);
