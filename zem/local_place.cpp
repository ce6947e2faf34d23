#include "zem/local_place.h"

#include <filesystem>

namespace fs = std::filesystem;

ZemWorkingDirectory::ZemWorkingDirectory(const std::string& directory) {
    std::error_code error;
    previous_ = fs::current_path(error).string();
    if (directory.empty()) {
        entered_ = true;
        return;
    }
    fs::current_path(directory, error);
    entered_ = !error;
}

ZemWorkingDirectory::~ZemWorkingDirectory() {
    std::error_code error;
    if (!previous_.empty()) fs::current_path(previous_, error);
}

std::string zem_remote_base_name(const std::string& remote) {
    std::size_t cut = remote.find_last_of("\\/:");
    return cut == std::string::npos ? remote : remote.substr(cut + 1);
}

bool zem_local_exists(const std::string& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

bool zem_local_is_directory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}
