// SPDX-License-Identifier: Apache-2.0
#include "zem/machines.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Reads TOML files of named machines and merges a chosen machine into the settings of a run. Each
// table is checked key by key into a ZemMachine, and the first problem ends the reading with false
// and a message that says where it lies. The take_ helpers for single values fill in only a short
// reason, to which take_machine adds the place. The files are tried in a fixed order and the
// earlier one wins for a name held by both; values given on the command line win over the
// machine's.
constexpr char kUserFolder[] = "/zem/machines.toml";
constexpr char kShopFile[] = "/etc/zem/machines.toml";
// Used only in the text of the unknown-key message; take_key decides what is accepted, so a new
// key has to be added in both places.
constexpr char kKnownKeys[] = "device, baud, drives, login, access-code-file, serve, log";

// Where a problem lies: "FILE:LINE: MACHINE.KEY: ".
std::string place(const std::string& path, const toml::source_region& where,
                  const std::string& key) {
    std::string text = path;
    // toml++ counts lines from 1, so a line of 0 is no known position and is left out of the text.
    if (where.begin.line > 0) text += ":" + std::to_string(where.begin.line);
    return text + ": " + key + ": ";
}

// TOML allows quoted keys with other characters, so names are checked here. A name with a dot must
// be quoted in its header, since [a.b] is table b inside table a.
bool usable_name(const std::string& name) {
    if (name.empty()) return false;
    // isalnum needs an unsigned char: a plain char may hold bytes above 127 as negative values,
    // for which the call is undefined.
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.';
    });
}

// A path of the file: absolute, or "~/..." in the home directory.
bool take_path(const std::string& value, std::string& path, std::string& reason) {
    if (value.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            reason = "\"~/\" needs HOME set to the home directory";
            return false;
        }
        // substr(1) drops the tilde and keeps the slash: with HOME=/home/u, "~/mill3.code" becomes
        // "/home/u/mill3.code".
        path = std::string(home) + value.substr(1);
        return true;
    }
    // This also refuses "~name/..." and a lone "~", which are not expanded.
    if (value.empty() || value[0] != '/') {
        reason = "give an absolute path or one that begins with \"~/\"";
        return false;
    }
    path = value;
    return true;
}

bool take_text(const toml::node& node, std::string& text, std::string& reason) {
    const auto* value = node.as_string();
    if (!value || value->get().empty()) {
        reason = "give a text in quotes that is not empty";
        return false;
    }
    text = value->get();
    return true;
}

bool take_baud(const toml::node& node, std::int32_t& baud, std::string& reason) {
    const auto* value = node.as_integer();
    // The comparison uses the 64-bit value, before the cast below, so a number too large for
    // int32_t cannot wrap into a valid rate. A quoted "9600" is a string and is refused.
    if (!value || std::find(kZemRates.begin(), kZemRates.end(), value->get()) == kZemRates.end()) {
        reason =
            "give one of the rates 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, "
            "38400, 57600 or 115200";
        return false;
    }
    baud = static_cast<std::int32_t>(value->get());
    return true;
}

// A drive name: letters and digits, "NC" or "PLC" (a colon after it is left off).
bool take_drives(const toml::node& node, std::vector<std::string>& drives, std::string& reason) {
    // Set first because each false return below has this same reason; it has no meaning when the
    // list is good.
    reason = "give a list of drive names, such as [\"NC\", \"PLC\"]";
    const auto* list = node.as_array();
    if (!list) return false;
    for (const toml::node& item : *list) {
        const auto* value = item.as_string();
        if (!value) return false;
        std::string drive = value->get();
        // One colon at most is dropped: "PLC:" becomes "PLC", while "PLC::" and ":" are refused
        // below.
        if (!drive.empty() && drive.back() == ':') drive.pop_back();
        bool letters =
            !drive.empty() && std::all_of(drive.begin(), drive.end(),
                                          [](unsigned char c) { return std::isalnum(c); });
        if (!letters) return false;
        // Names before a bad item stay in drives; zem_read_machines_file then drops the whole
        // machine.
        drives.push_back(drive);
    }
    return true;
}

bool take_key(const std::string& key, const toml::node& node, ZemMachine& machine,
              std::string& reason) {
    std::string text;
    if (key == "device") return take_text(node, machine.device, reason);
    if (key == "baud") return take_baud(node, machine.baud, reason);
    if (key == "drives") return take_drives(node, machine.drives, reason);
    if (key == "login") return take_text(node, machine.login, reason);
    if (key == "access-code-file" || key == "serve" || key == "log") {
        if (!take_text(node, text, reason)) return false;
        // A reference to the field itself, so that take_path writes straight into the machine. The
        // test above leaves only access-code-file for the last branch.
        std::string& path = key == "serve" ? machine.serve
                            : key == "log" ? machine.log
                                           : machine.access_code_file;
        return take_path(text, path, reason);
    }
    reason = std::string("unknown key (a machine has ") + kKnownKeys + ")";
    return false;
}

bool take_machine(const std::string& path, const std::string& name, const toml::node& node,
                  const toml::source_region& where, ZemMachine& machine, std::string& problem) {
    const toml::table* table = node.as_table();
    if (!table) {
        problem = place(path, where, name) +
                  "not a machine: give each machine a table of its own, such as [" + name + "]";
        return false;
    }
    if (!usable_name(name)) {
        problem = place(path, where, name) +
                  "a machine's name holds letters, digits, '-', '_' and '.' only";
        return false;
    }
    machine.name = name;
    machine.file = path;
    machine.line = static_cast<int>(where.begin.line);
    // toml++ keeps a table sorted by key, so of several faults the one reported is the first by
    // key, not by line.
    for (auto&& [key, value] : *table) {
        std::string reason;
        std::string key_text(key.str());
        if (!take_key(key_text, value, machine, reason)) {
            problem = place(path, key.source(), name + "." + key_text) + reason;
            return false;
        }
    }
    // Checked after the loop, when all keys have been seen. Other keys may be absent and leave the
    // defaults of ZemMachine.
    if (machine.device.empty()) {
        problem = place(path, where, name + ".device") + "missing: a machine needs its device";
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> zem_machines_files() {
    std::vector<std::string> files;
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config && config[0] == '/') {
        files.push_back(std::string(config) + kUserFolder);
    } else if (home && home[0] == '/') {
        files.push_back(std::string(home) + "/.config" + kUserFolder);
    }
    // Comes last so that the user's file is read first; it is the only file when neither variable
    // holds an absolute path.
    files.push_back(kShopFile);
    return files;
}

bool zem_read_machines_file(const std::string& path, std::vector<ZemMachine>& machines,
                            std::string& problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A missing file returns true and leaves machines as it was; other reasons, such as a
        // refused permission, are reported.
        if (errno == ENOENT) return true;
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    toml::table parsed;
    try {
        parsed = toml::parse(content.str(), path);
    } catch (const toml::parse_error& error) {
        problem = path + ":" + std::to_string(error.source().begin.line) +
                  ": not a TOML file: " + std::string(error.description());
        return false;
    }
    for (auto&& [key, node] : parsed) {
        ZemMachine machine;
        if (!take_machine(path, std::string(key.str()), node, key.source(), machine, problem)) {
            return false;
        }
        // Machines ahead of a faulty one are already in the vector when false is returned, so the
        // callers below pass a fresh vector and drop it.
        machines.push_back(std::move(machine));
    }
    return true;
}

bool zem_read_machines(std::vector<ZemMachine>& machines, std::string& problem) {
    machines.clear();
    for (const std::string& file : zem_machines_files()) {
        std::vector<ZemMachine> read;
        if (!zem_read_machines_file(file, read, problem)) return false;
        for (ZemMachine& machine : read) {
            // A machine from an earlier file hides a later one of the same name as a whole; their
            // settings are not mixed.
            bool known = std::any_of(machines.begin(), machines.end(),
                                     [&](const ZemMachine& m) { return m.name == machine.name; });
            if (!known) machines.push_back(std::move(machine));
        }
    }
    return true;
}

bool zem_find_machine(const std::string& name, ZemMachine& machine, std::string& problem) {
    std::vector<std::string> files = zem_machines_files();
    // A file is only read when the machines before it do not hold the name, so that a
    // shop's file with a fault does not stop a user whose own file names the machine.
    for (const std::string& file : files) {
        std::vector<ZemMachine> read;
        // A fault in an earlier file ends the search, even when a later file holds the name.
        if (!zem_read_machines_file(file, read, problem)) return false;
        for (ZemMachine& m : read) {
            if (m.name != name) continue;
            machine = std::move(m);
            return true;
        }
    }
    problem = "no machine " + name + " in ";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) problem += " or ";
        problem += files[i];
    }
    return false;
}

// Settings that the table leaves out are copied too, as empty text or a baud of 0. The drives and
// the serve folder have no flag in common.given, so they are taken from the machine every time.
void zem_apply_machine(const ZemMachine& machine, ZemCommon& common) {
    common.machine = machine.name;
    if (!common.given.device) common.device = machine.device;
    if (!common.given.baud) common.baud = machine.baud;
    if (!common.given.login) common.login = machine.login;
    if (!common.given.log) common.log = machine.log;
    if (!common.given.access_code_file) common.access_code_file = machine.access_code_file;
    common.machine_drives = machine.drives;
    common.machine_serve = machine.serve;
}

bool zem_use_machine(ZemCommon& common, std::string& problem) {
    // Works on a copy, so that common stays unchanged when the machine cannot be found.
    std::string name = common.machine;
    if (name.empty()) {
        const char* variable = std::getenv(kZemMachineVariable);
        if (variable) name = variable;
    }
    // A ZEM_MACHINE that is set but empty counts as naming no machine.
    if (name.empty()) return true;
    ZemMachine machine;
    if (!zem_find_machine(name, machine, problem)) return false;
    zem_apply_machine(machine, common);
    return true;
}
