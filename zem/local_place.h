// The user's own files as zem names them: Linux paths of any length, each name as it stands.
// The library's local files follow the DOS disk's rules (a path of at most 79 characters, a
// name with more than 8 characters before its dot kept in a ".$$D" directory), which a Linux
// user does not expect of the files they name on the command line; so zem moves each file
// through a short name in a private directory of its own and puts it in place itself.
#pragma once

#include <cstdint>
#include <string>

// The working directory for the life of the object: `directory` ("" leaves it), and the one
// before it again at the end.
class ZemWorkingDirectory {
   public:
    explicit ZemWorkingDirectory(const std::string& directory);
    ~ZemWorkingDirectory();
    ZemWorkingDirectory(const ZemWorkingDirectory&) = delete;
    ZemWorkingDirectory& operator=(const ZemWorkingDirectory&) = delete;

    // False when the directory could not be entered.
    bool entered() const { return entered_; }

   private:
    std::string previous_;
    bool entered_ = false;
};

// Fetches the control's file `remote` with transfer `type` into the local file `target`, by
// its name as given. The file appears only when complete; an existing `target` is replaced
// only when `replace` is set, and then only by the complete new file. Returns 0.
// Errors: 100 when the private directory beside `target` cannot be made; 34 when `target`
// exists and `replace` is not set (also when it appeared during the fetch; it stays); 101 when
// the complete file cannot be put in place; those of cmd_receive_file. On every error the
// local files are as they were.
std::uint16_t zem_fetch_file(const std::string& remote, const std::string& target, bool replace,
                             std::uint16_t type);

// Sends the local file `local` to the control as `remote` with transfer `type`. Returns 0.
// Errors: those of cmd_send_file.
std::uint16_t zem_send_file(const std::string& local, const std::string& remote,
                            std::uint16_t type);

// The name of the control's file after its drive and directories ("CYCLE.SYS" for
// "PLC:\SUB\CYCLE.SYS"); empty for a name that ends with one of them.
std::string zem_remote_base_name(const std::string& remote);

// True when the local `path` exists in any form (a file, a directory, a link, even a broken
// one).
bool zem_local_exists(const std::string& path);
bool zem_local_is_directory(const std::string& path);
