// SPDX-License-Identifier: Apache-2.0
#include "platform/dos_path.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/host_files.h"

// Maps DOS spellings onto the host's case-sensitive names. plat_open_dos_file splits a path into
// components and walks down from an open directory, asking plat_dos_find for the host's spelling
// at each step; that in turn compares directory entries with the function below. A missing or
// ambiguous component ends the walk.
bool plat_same_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

PlatDosMatch plat_dos_find(const PlatDir& dir, const char* name, std::string& host_name,
                           int& error) {
    host_name = name;
    PlatFileInfo exact;
    error = plat_file_info_at(dir, name, false, exact);
    // Links are not followed here, so a link whose target is gone still counts as found.
    if (error == 0 && exact.kind != PlatKind::Missing) return PlatDosMatch::Found;

    std::vector<std::string> names;
    error = plat_dir_names(dir, names);
    if (error != 0) return PlatDosMatch::Missing;
    int matches = 0;
    for (const std::string& entry : names) {
        if (!plat_same_without_case(entry, name)) continue;
        if (++matches > 1) {
            // The first match has already replaced host_name, so the given spelling is put back.
            host_name = name;
            return PlatDosMatch::Ambiguous;
        }
        host_name = entry;
    }
    return matches == 1 ? PlatDosMatch::Found : PlatDosMatch::Missing;
}

std::FILE* plat_open_dos_file(const char* as_given, const char* dos_name) {
    if (std::FILE* file = std::fopen(as_given, "rb")) return file;

    std::string name(dos_name);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (name.empty()) return nullptr;

    PlatDir current;
    // Only a leading separator starts at the root; anything else starts at the working directory.
    if (plat_dir_open(name.front() == '/' ? "/" : ".", current) != 0) return nullptr;
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string component = name.substr(start, slash - start);
        // Doubled or trailing separators give empty components, which are dropped: A//B/ becomes A
        // and B.
        if (!component.empty() && component != ".") components.push_back(component);
        start = slash + 1;
    }
    if (components.empty()) return nullptr;

    std::string host_name;
    int error = 0;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& component = components[i];
        if (component != ".." &&
            plat_dos_find(current, component.c_str(), host_name, error) != PlatDosMatch::Found) {
            return nullptr;
        }
        PlatDir next;
        // The host resolves ".." from the directory reached, so after a followed link it is the
        // parent of the link's target.
        const char* step = component == ".." ? ".." : host_name.c_str();
        if (plat_dir_open_at(current, step, true, next) != 0) return nullptr;
        current = std::move(next);
    }
    // The last component is looked up but not entered; if it is a directory, plat_open_at refuses
    // it.
    if (plat_dos_find(current, components.back().c_str(), host_name, error) !=
        PlatDosMatch::Found) {
        return nullptr;
    }
    PlatOpenMode read_only;
    read_only.read = true;
    return plat_open_at(current, host_name.c_str(), read_only, true, error);
}
