#include "zem/local_place.h"

#include <filesystem>
#include <random>

#include "link/errors.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"

namespace fs = std::filesystem;

namespace {

// The short names the library is given inside the private directory.
constexpr char kFetchName[] = "FETCH.DAT";
constexpr char kSendName[] = "SEND.DAT";
constexpr int kNameTries = 16;

// "File cannot be created", the PC's code for a local file it cannot make.

// A new directory of zem's own in `parent`, hidden from listings; empty when none can be made.
fs::path make_private_directory(const fs::path& parent) {
    std::random_device random;
    for (int i = 0; i < kNameTries; ++i) {
        fs::path candidate = parent / (".zem-" + std::to_string(random() % 1000000000u));
        std::error_code error;
        if (fs::create_directory(candidate, error)) return candidate;
        if (error && error != std::errc::file_exists) break;
    }
    return {};
}

void remove_private_directory(const fs::path& directory) {
    std::error_code error;
    fs::remove_all(directory, error);
}

// Puts the fetched `file` at `target`: replacing it only when `replace` is set, else only
// where no file of that name is.
std::uint16_t put_in_place(const fs::path& file, const fs::path& target, bool replace) {
    std::error_code error;
    if (replace) {
        fs::rename(file, target, error);
        return error ? kPcCannotStore : kLinkOk;
    }
    // A hard link never replaces what is there.
    fs::create_hard_link(file, target, error);
    if (!error) return kLinkOk;
    if (error == std::errc::file_exists) return kCtlExists;
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(target, ignored))) return kCtlExists;
    fs::rename(file, target, error);
    return error ? kPcCannotStore : kLinkOk;
}

}  // namespace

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

std::uint16_t zem_fetch_file(const std::string& remote, const std::string& target, bool replace,
                             std::uint16_t type) {
    fs::path where = fs::path(target).has_parent_path() ? fs::path(target).parent_path() : ".";
    fs::path directory = make_private_directory(where);
    if (directory.empty()) return kPcCannotCreate;
    std::uint16_t result = kLinkOk;
    {
        ZemWorkingDirectory inside(directory.string());
        result = inside.entered() ? cmd_receive_file(remote.c_str(), kFetchName, 0, type)
                                  : kPcCannotCreate;
    }
    if (result == kLinkOk) result = put_in_place(directory / kFetchName, target, replace);
    remove_private_directory(directory);
    return result;
}

std::uint16_t zem_send_file(const std::string& local, const std::string& remote,
                            std::uint16_t type) {
    // The file is handed to the library under a short name: a link to it in a private
    // directory. Where no link can be made there, the library gets the name as given.
    std::error_code error;
    fs::path directory = make_private_directory(fs::temp_directory_path(error));
    fs::path absolute = fs::absolute(local, error);
    if (!directory.empty() && !error) fs::create_symlink(absolute, directory / kSendName, error);
    std::uint16_t result = kLinkOk;
    if (directory.empty() || error) {
        result = cmd_send_file(local.c_str(), remote.c_str(), type);
    } else {
        ZemWorkingDirectory inside(directory.string());
        result = inside.entered() ? cmd_send_file(kSendName, remote.c_str(), type)
                                  : cmd_send_file(local.c_str(), remote.c_str(), type);
    }
    if (!directory.empty()) remove_private_directory(directory);
    return result;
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
