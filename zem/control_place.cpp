// SPDX-License-Identifier: Apache-2.0
#include "zem/control_place.h"

#include <algorithm>
#include <array>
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

namespace {

// What of the drive information a command goes by.
struct DriveReading {
    std::string path;
    std::array<std::uint8_t, kCmdAttrNameTableSize> attr_names{};
    bool operator==(const DriveReading& other) const {
        return path == other.path && attr_names == other.attr_names;
    }
};

std::uint16_t read_drive(DriveReading& reading) {
    std::uint32_t free_bytes = 0;
    char path[kCmdDrivePathSize] = {};
    std::uint8_t description[kCmdDriveDescriptionSize] = {};
    std::uint16_t result =
        cmd_read_drive_info(free_bytes, path, reading.attr_names.data(), description);
    reading.path = path;
    return result;
}

}  // namespace

// The drive information is mostly zero bytes, and one lost on the line passes the block check
// and shifts the path ("NC:\" comes as "C:\"): it is read until two readings in a row agree.
// The free bytes are left out of the comparison, as the control may write meanwhile.
std::uint16_t ZemControlPlace::read_place(std::string& place, ZemAttributeNames* names) {
    DriveReading last;
    for (int reading = 0; reading < kZemAgreedReadings; ++reading) {
        DriveReading now;
        std::uint16_t result = read_drive(now);
        if (result != kLinkOk) return result;
        if (reading > 0 && now == last) {
            place = now.path;
            if (names) *names = zem_attribute_names(now.attr_names.data());
            return kLinkOk;
        }
        last = now;
    }
    return kLinkFormatError;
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
