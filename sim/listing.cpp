// SPDX-License-Identifier: Apache-2.0
// The control describes its file system: drive information, the listing of its current
// directory and the information on one file.
//   R_DI       S_DI: free bytes of the current drive (--free-bytes, or measured), the
//              attribute-name table, the description block and the current directory
//   R_DR       one S_DR for each file and directory of the current directory, in name order,
//              one per T_OK of the PC, then T_FD (T_FD at once for an empty directory);
//              names longer than 20 characters are left out (an entry holds no more)
//   R_FI name  S_FI of that file or directory; 31 / 32 for the name (sim/files.h)
// Without a current drive R_DI names no directory and R_DR is refused with 31. S_DR and S_FI
// carry size, modification time (seconds since 1970) and attributes, big-endian, then the
// name and its zero byte; the attribute bits are 0x01 write-protected and 0x10 directory.
// All three need a login.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "link/errors.h"
#include "sim/registry.h"
#include "sim/request.h"

namespace {

constexpr char kFreeBytesOption[] = "--free-bytes";
constexpr long kMeasureFreeBytes = -1;

// S_DI payload: free bytes, 32 attribute names of 4 bytes, the 32-byte description block,
// then the current directory and its zero byte.
constexpr std::size_t kAttributeNameSlots = 32;
constexpr std::size_t kAttributeNameSize = 4;
constexpr std::size_t kDescriptionSize = 32;
constexpr std::size_t kNumberSize = 4;
// The longest directory text that fits a telegram: 4 + 164 bytes come before it.
constexpr std::size_t kMaxDirectoryText =
    256 - 4 - kNumberSize - kAttributeNameSlots * kAttributeNameSize - kDescriptionSize - 1;

// The simulated control's own attribute bits and their names.
constexpr std::uint32_t kAttrProtected = 0x01;
constexpr std::uint32_t kAttrDirectory = 0x10;
struct AttributeName {
    std::size_t slot;
    const char* name;
};
constexpr AttributeName kAttributeNames[] = {{0, "R"}, {4, "D"}};
// The control's description block: its meaning is the control's; the PC hands it on
// unchanged, so any bytes that are not all zero show that they arrived.
constexpr std::uint8_t kDescription[] = {0x10, 0x02, 0x0C, 0x00, 0x50};

// An entry's name fits the PC's listing entry (20 characters).
constexpr std::size_t kMaxEntryName = 20;

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

void put32(SimBytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t saturated(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, kMax32));
}

std::uint32_t seconds_of(std::int64_t modified) {
    return modified < 0 ? 0 : saturated(static_cast<std::uint64_t>(modified));
}

// Size, time, attributes and the name with its zero byte: an S_DR's or S_FI's payload.
SimBytes entry_payload(const SimDirEntry& entry) {
    SimBytes payload;
    put32(payload, saturated(entry.size));
    put32(payload, seconds_of(entry.modified));
    std::uint32_t attributes = entry.directory ? kAttrDirectory : 0;
    if (entry.write_protected) attributes |= kAttrProtected;
    put32(payload, attributes);
    payload.insert(payload.end(), entry.name.begin(), entry.name.end());
    payload.push_back(0);
    return payload;
}

std::uint32_t free_bytes(SimSession& session, const std::string& host_dir) {
    const long given = session.setting_number(kFreeBytesOption);
    if (given != kMeasureFreeBytes) return static_cast<std::uint32_t>(given);
    struct statvfs vfs {};
    if (host_dir.empty() || ::statvfs(host_dir.c_str(), &vfs) != 0) return 0;
    return saturated(static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize);
}

void serve_drive_info(SimRequest& request) {
    ControlFiles& files = request.session().files();
    std::string host_dir;
    if (files.find_directory("", host_dir) != kLinkOk) host_dir.clear();
    const std::string directory = files.current_directory();
    if (directory.size() > kMaxDirectoryText) {
        request.answer_error(kCtlBadParameter);
        return;
    }
    SimBytes telegram{'S', '_', 'D', 'I'};
    put32(telegram, free_bytes(request.session(), host_dir));
    const std::size_t names_at = telegram.size();
    telegram.resize(names_at + kAttributeNameSlots * kAttributeNameSize + kDescriptionSize, 0);
    for (const AttributeName& a : kAttributeNames) {
        std::memcpy(telegram.data() + names_at + a.slot * kAttributeNameSize, a.name,
                    std::strlen(a.name));
    }
    std::memcpy(telegram.data() + names_at + kAttributeNameSlots * kAttributeNameSize, kDescription,
                sizeof kDescription);
    telegram.insert(telegram.end(), directory.begin(), directory.end());
    telegram.push_back(0);
    request.answer(std::move(telegram));
}

void serve_directory(SimRequest& request) {
    ControlFiles& files = request.session().files();
    std::string host_dir;
    std::vector<SimDirEntry> entries;
    std::uint16_t found = files.find_directory("", host_dir);
    if (found == kLinkOk && !files.list(host_dir, entries)) found = kCtlNoSuchFile;
    if (found != kLinkOk) {
        request.answer_error(static_cast<std::uint8_t>(found));
        return;
    }
    std::vector<SimBytes> payloads;
    for (const SimDirEntry& entry : entries) {
        if (entry.name.size() <= kMaxEntryName) payloads.push_back(entry_payload(entry));
    }
    request.answer_series("S_DR", std::move(payloads));
}

void serve_file_info(SimRequest& request) {
    std::string name;
    std::size_t next = 0;
    if (!request.text_at(0, name, next)) {
        request.answer_error(static_cast<std::uint8_t>(kCtlBadFileName));
        return;
    }
    ControlFiles& files = request.session().files();
    std::string host_path;
    std::uint16_t found = files.find_file(name, host_path);
    if (found == kCtlNoSuchFile) found = files.find_directory(name, host_path);
    SimDirEntry entry;
    if (found == kLinkOk && !files.describe(host_path, entry)) found = kCtlNoSuchFile;
    if (found != kLinkOk) {
        request.answer_error(static_cast<std::uint8_t>(found));
        return;
    }
    SimBytes telegram{'S', '_', 'F', 'I'};
    SimBytes payload = entry_payload(entry);
    telegram.insert(telegram.end(), payload.begin(), payload.end());
    request.answer(std::move(telegram));
}

const SimRegistration kDriveInfo{SimHandler{"R_DI", SimAccess::kLoggedIn, &serve_drive_info}};
const SimRegistration kDirectory{SimHandler{"R_DR", SimAccess::kLoggedIn, &serve_directory}};
const SimRegistration kFileInfo{SimHandler{"R_FI", SimAccess::kLoggedIn, &serve_file_info}};
const SimRegistration kFreeBytes{SimTopicOption{
    kFreeBytesOption, "N", "free bytes S_DI reports (-1: those of the drive's host directory)",
    kMeasureFreeBytes, static_cast<long>(kMax32), "-1"}};

}  // namespace
