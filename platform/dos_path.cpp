#include "platform/dos_path.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool same_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The entry of `directory` that answers to `component`: the exact name when it exists,
// otherwise the one entry whose name differs only in case. Empty when there is none, or more
// than one.
fs::path match_component(const fs::path& directory, std::string_view component) {
    std::error_code error;
    fs::path exact = directory / fs::path(std::string(component));
    if (fs::exists(fs::symlink_status(exact, error))) return exact;

    fs::path found;
    int matches = 0;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (same_without_case(it->path().filename().string(), component)) {
            found = it->path();
            ++matches;
        }
    }
    return matches == 1 ? found : fs::path();
}

// The host path of a DOS name, or an empty path when some component does not answer.
fs::path resolve(const char* dos_name) {
    std::string name(dos_name);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (name.empty()) return {};

    fs::path current = name.front() == '/' ? fs::path("/") : fs::path(".");
    std::string_view rest(name);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            current /= "..";
            continue;
        }
        current = match_component(current, component);
        if (current.empty()) return {};
    }
    return current;
}

}  // namespace

std::FILE* plat_open_dos_file(const char* as_given, const char* dos_name) {
    if (std::FILE* file = std::fopen(as_given, "rb")) return file;
    fs::path path = resolve(dos_name);
    if (path.empty()) return nullptr;
    return std::fopen(path.c_str(), "rb");
}
