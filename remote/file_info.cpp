// SPDX-License-Identifier: Apache-2.0
#include "remote/file_info.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "local/files.h"
#include "platform/dos_time.h"
#include "remote/dir_entry.h"
#include "remote/request.h"
#include "remote/serve_answer.h"
#include "remote/served_root.h"

// Looks up one local file in the served root and answers with a single entry telegram, or with a
// refusal when the lookup cannot be made or fails.
std::uint16_t cmd_answer_file_info(const char* name) {
    LocRoot* root = cmd_served_root();
    DirRecord found;
    // The order matters: the name is tested for null before its length, and the root before it is
    // dereferenced.
    if (!name || !cmd_name_fits(name) || !root ||
        loc_file_info(*root, name, found) != LocError::Ok) {
        return cmd_serve_refuse(kCtlNoSuchFile);
    }
    DirTimeRecord entry;
    std::memcpy(entry.name, found.name, sizeof entry.name);
    entry.size = found.size;
    // The lookup yields a DOS date and time, but the telegram carries seconds.
    entry.time = plat_time_from_dos(found.date, found.time);
    entry.attributes = found.attributes;

    std::uint8_t telegram[kCmdEntryMaxLength];
    std::uint16_t length = cmd_put_entry("S_FI", entry, telegram);
    return link_send(telegram, length);
}
