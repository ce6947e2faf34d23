// SPDX-License-Identifier: Apache-2.0
// What the PC's BIOS data area told the DOS program about its serial ports, as this host has
// it: for each of the four port indexes, the base-address word (0 unless a test sets one, so
// the driver uses its fixed defaults) and the host device that serves the port.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kPlatComPorts = 4;

// The base-address word of port `index` (0 to 3); 0 means "not reported".
std::uint16_t plat_com_base_word(int index);
void plat_set_com_base_word(int index, std::uint16_t word);

// The host device of port `index`: the path that plat_set_com_device_path gave it, else the
// path (or socket:// or rfc2217:// network name) in the environment variable ZEM_COM<index+1>
// when it is set and not empty, else /dev/ttyS<index>. Writes a terminated path of at most
// `size` - 1 characters; returns false when the index is out of range or the path does not fit.
bool plat_com_device_path(int index, char* out, std::size_t size);

// Makes `path` (a device path or a network name) the host device of port `index` for the rest
// of the program, over the environment's choice (a tool's option that names the device); null
// or empty gives the choice back to the environment. Returns true. Errors: false, and nothing
// changes, for an index out of range or a path of 4096 characters or more.
bool plat_set_com_device_path(int index, const char* path);
