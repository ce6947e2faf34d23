// SPDX-License-Identifier: Apache-2.0
#include "zem/control_place.h"

#include <algorithm>
#include <cctype>

#include "link/errors.h"
#include "remote/drive_info.h"
#include "remote/file_manage.h"

std::string zem_drive_of(const std::string& path) {
    std::size_t colon = path.find(':');
    if (colon == std::string::npos) return "";
    std::string drive = path.substr(0, colon);
    std::transform(drive.begin(), drive.end(), drive.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return drive;
}

std::uint16_t ZemControlPlace::read_place(std::string& place, ZemAttributeNames* names) {
    std::uint32_t free_bytes = 0;
    char path[kCmdDrivePathSize] = {};
    std::uint8_t attr_names[kCmdAttrNameTableSize] = {};
    std::uint8_t description[kCmdDriveDescriptionSize] = {};
    std::uint16_t result = cmd_read_drive_info(free_bytes, path, attr_names, description);
    if (result != kLinkOk) return result;
    place = path;
    if (names) *names = zem_attribute_names(attr_names);
    return kLinkOk;
}

std::uint16_t ZemControlPlace::remember() {
    return read_place(start_, &names_);
}

std::string ZemControlPlace::start_drive() const {
    return zem_drive_of(start_);
}

std::uint16_t ZemControlPlace::change_to(const std::string& directory) {
    std::string drive = zem_drive_of(directory);
    bool known = drive.empty() || drive == start_drive() ||
                 std::any_of(visited_.begin(), visited_.end(),
                             [&](const auto& visit) { return visit.first == drive; });
    if (!known) {
        // The drive alone makes it current with its own directory, which R_DI then tells.
        std::uint16_t result = cmd_change_directory((drive + ":").c_str());
        std::string place;
        if (result == kLinkOk) result = read_place(place, nullptr);
        if (result != kLinkOk) return result;
        visited_.emplace_back(drive, place);
    }
    return cmd_change_directory(directory.c_str());
}

std::uint16_t ZemControlPlace::restore() {
    std::uint16_t first_failure = kLinkOk;
    auto back_to = [&](const std::string& place) {
        if (place.empty()) return;
        std::uint16_t result = cmd_change_directory(place.c_str());
        if (first_failure == kLinkOk) first_failure = result;
    };
    for (auto visit = visited_.rbegin(); visit != visited_.rend(); ++visit) back_to(visit->second);
    visited_.clear();
    back_to(start_);
    return first_failure;
}
