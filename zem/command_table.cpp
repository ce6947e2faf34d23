// SPDX-License-Identifier: Apache-2.0
// The table of zem's commands: name, the line `zem --help` shows, the login, and the object
// that holds the command's options and does its work. A new command is one line here.
#include "tool/login.h"
#include "zem/commands.h"

namespace {

// Holds one row per command, so a command's name, logins and way of ending are data and not code.
// A row is filled by position: four of its fields are plain strings, so two of them swapped still
// compile, and a row cut short leaves the factory null. The file commands give both a login and a
// fallback, the screen, DNC, data and monitor commands a login alone, and machines neither. Only
// serve and watch count Ctrl-C as their normal end. The last field is a function pointer, so no
// command object exists until it is called.
const ZemCommandEntry kCommands[] = {
    {"ls", "list a directory of the control: name, size, modification time, attributes",
     kToolFileSystemLogin, kToolFileLogin, false, zem_new_ls},
    {"df", "show the control's drive information: free bytes, current directory, attribute names",
     kToolFileSystemLogin, kToolFileLogin, false, zem_new_df},
    {"get", "fetch a file from the control", kToolFileSystemLogin, kToolFileLogin, false,
     zem_new_get},
    {"put", "send a file to the control", kToolFileSystemLogin, kToolFileLogin, false, zem_new_put},
    {"backup", "fetch every file of the control's drives into a local directory, with a manifest",
     kToolFileSystemLogin, kToolFileLogin, false, zem_new_backup},
    {"restore", "put the files of a backup back on the control, from its manifest",
     kToolFileSystemLogin, kToolFileLogin, false, zem_new_restore},
    {"verify", "compare a backup with the control: missing files, sizes, times, contents",
     kToolFileSystemLogin, kToolFileLogin, false, zem_new_verify},
    {"serve", "serve the control's requests from a local directory until Ctrl-C",
     kToolFileSystemLogin, kToolFileLogin, true, zem_new_serve},
    {"rm", "delete files on the control", kToolFileSystemLogin, kToolFileLogin, false, zem_new_rm},
    {"mv", "rename a file on the control", kToolFileSystemLogin, kToolFileLogin, false, zem_new_mv},
    {"cp", "copy a file within the control", kToolFileSystemLogin, kToolFileLogin, false,
     zem_new_cp},
    {"mkdir", "make a directory on the control", kToolFileSystemLogin, kToolFileLogin, false,
     zem_new_mkdir},
    {"rmdir", "remove an empty directory of the control", kToolFileSystemLogin, kToolFileLogin,
     false, zem_new_rmdir},
    {"protect", "protect files on the control against writing and deletion (needs ZEM_ACCESS_CODE)",
     kToolFileSystemLogin, kToolFileLogin, false, zem_new_protect},
    {"unprotect", "lift the write protection of files on the control (needs ZEM_ACCESS_CODE)",
     kToolFileSystemLogin, kToolFileLogin, false, zem_new_unprotect},
    {"tui", "a full-screen two-pane file manager: the PC's folder and the control's directory",
     kToolFileSystemLogin, kToolFileLogin, false, zem_new_tui},
    {"dump", "save a picture of the control's screen as PNG, PCX or TIFF", kZemLoginScreen, nullptr,
     false, zem_new_dump},
    {"dnc", "feed an NC program to the control line by line", kZemLoginDnc, nullptr, false,
     zem_new_dnc},
    {"status", "show the control's status word and status bytes", kZemLoginData, nullptr, false,
     zem_new_status},
    {"info", "ask the control for one kind of information", kZemLoginData, nullptr, false,
     zem_new_info},
    {"msg", "send the control a text message and wait for its acknowledgement", kZemLoginData,
     nullptr, false, zem_new_msg},
    {"watch", "show the control's own telegrams and messages as they come, until Ctrl-C",
     kZemLoginMonitor, nullptr, true, zem_new_watch},
    {"machines", "list the machines of the machines files: name, device, rate, served folder",
     nullptr, nullptr, false, zem_new_machines},
};

}  // namespace

// The array has internal linkage, so other files reach it through this function. It ends without a
// marker row: a caller walks exactly count rows from the returned pointer and must not read past
// them.
const ZemCommandEntry* zem_command_table(std::size_t& count) {
    // Taken from the array itself, so a row added or removed needs no second edit: the 23 rows
    // above give 23.
    count = sizeof kCommands / sizeof kCommands[0];
    // The rows have static storage: the pointer stays good for the whole run, and the caller must
    // not free it.
    return kCommands;
}
