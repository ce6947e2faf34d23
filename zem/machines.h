// SPDX-License-Identifier: Apache-2.0
// The machines file: the shop's controls by name, so that `zem -m mill3 ls` needs no device
// and rate on the command line. TOML, one table per machine:
//
//     [mill3]
//     device = "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"   # or socket://host:port
//     baud = 9600                     # optional: found by probing without it
//     drives = ["NC", "PLC"]          # the drives a backup covers
//     login = "FILESYS"               # over the commands' own login names
//     access-code-file = "~/.config/zem/mill3.code"   # readable by its owner alone
//     serve = "/srv/zem/mill3"        # the folder `zem serve` serves
//     log = "/var/log/zem/transfers.log"              # the transfer log
//
// Read from $XDG_CONFIG_HOME/zem/machines.toml (~/.config/zem/machines.toml), then from
// /etc/zem/machines.toml: a machine of the user's file is taken before one of the same name
// in the shop's. Paths are absolute or begin with "~/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zem/run.h"

// The environment variable that names the machine when -m is not given.
constexpr char kZemMachineVariable[] = "ZEM_MACHINE";

struct ZemMachine {
    std::string name;
    std::string file;  // the machines file it was read from
    int line = 0;      // the line of its table there
    std::string device;
    std::int32_t baud = 0;  // 0: found by probing
    std::vector<std::string> drives;
    std::string login;
    std::string access_code_file;
    std::string serve;
    std::string log;
};

// The machines files in the order they are read.
std::vector<std::string> zem_machines_files();

// Reads the machines file `path` into `machines`. A file that is not there holds none.
// Returns true. Errors: false for a file that cannot be read, is no TOML, or holds a key or a
// value that is not a machine's; `problem` then names the file, the line and the key
// ("/etc/zem/machines.toml:4: mill3.bauds: unknown key ...").
bool zem_read_machines_file(const std::string& path, std::vector<ZemMachine>& machines,
                            std::string& problem);

// Every machine of every machines file, the user's first, one entry per name. Returns true.
// Errors: false as zem_read_machines_file, with `problem`.
bool zem_read_machines(std::vector<ZemMachine>& machines, std::string& problem);

// Finds the machine `name`. Returns true with `machine`. Errors: false with `problem` for a
// file that cannot be used, or a name that no machines file holds.
bool zem_find_machine(const std::string& name, ZemMachine& machine, std::string& problem);

// Puts the machine's settings into `common` where the command line gave none (common.given).
void zem_apply_machine(const ZemMachine& machine, ZemCommon& common);

// Finds the machine that common.machine names, or ZEM_MACHINE when it is empty, and applies
// it to `common`; nothing when neither names one. Returns true. Errors: false with the
// reason in `problem` (the run then ends with exit code 2, nothing opened).
bool zem_use_machine(ZemCommon& common, std::string& problem);
