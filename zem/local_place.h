// Local files as the transfer commands name them. The library takes a local name of at most
// 79 characters, as the DOS disk did; a user's path may be far longer. The commands therefore
// work from the file's own directory and hand the library the file's name alone.
#pragma once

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

// The name of the control's file after its drive and directories ("CYCLE.SYS" for
// "PLC:\SUB\CYCLE.SYS"); empty for a name that ends with one of them.
std::string zem_remote_base_name(const std::string& remote);

// True when the local `path` exists in any form (a file, a directory, a link, even a broken
// one).
bool zem_local_exists(const std::string& path);
bool zem_local_is_directory(const std::string& path);
