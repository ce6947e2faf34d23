// SPDX-License-Identifier: Apache-2.0
#include "zem/local_place.h"

#include <cerrno>
#include <filesystem>

#include "link/errors.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "zem/local_file.h"

namespace fs = std::filesystem;

namespace {

// "File cannot be created", the PC's code for a local file it cannot make.

}  // namespace

// Moves local files to and from the control through a sink or an input stream, and answers small
// questions about paths. A fetch opens its output, lets the transfer write into it and commits
// only after success; an early return leaves the output's destructor to discard the rest. The
// directory guard notes the old working directory before it enters another, and its destructor
// goes back unless the old one could not be read.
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
                             std::uint16_t type, std::uint64_t* bytes) {
    if (bytes) *bytes = 0;
    ZemLocalOutput output;
    int opened = output.open(target, replace);
    if (opened == EEXIST) return kCtlExists;
    if (opened != 0) return kPcCannotCreate;
    std::uint16_t result = cmd_receive_into(remote.c_str(), type, output);
    if (bytes) *bytes = output.bytes();
    if (result != kLinkOk) return result;
    int committed = output.commit();
    if (committed == EEXIST) return kCtlExists;
    return committed == 0 ? kLinkOk : kPcCannotStore;
}

std::uint16_t zem_send_file(const std::string& local, const std::string& remote, std::uint16_t type,
                            std::size_t piece_size) {
    ZemLocalInput input;
    if (input.open(local) != 0) return kCtlNoSuchFile;
    return cmd_send_from(input.stream(), remote.c_str(), type, nullptr, piece_size);
}

std::string zem_remote_base_name(const std::string& remote) {
    std::size_t cut = remote.find_last_of("\\/:");
    // For a name that ends in a separator, cut + 1 equals the length, which substr accepts and
    // answers with an empty string.
    return cut == std::string::npos ? remote : remote.substr(cut + 1);
}

bool zem_local_exists(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow the link, so a broken one is found. A path that cannot be
    // examined, such as one below a forbidden directory, counts as existing.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

bool zem_local_is_directory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}
