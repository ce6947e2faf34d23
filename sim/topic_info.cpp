// SPDX-License-Identifier: Apache-2.0
// The control's answers to information requests, read from the --info-file:
//   R_RI type   S_RI with the payload the file gives for the type; 50 for a type the file does
//               not give (or without a file, or when it cannot be read), and for a request
//               that is not one type byte
// The file holds one answer a line, "TYPE FIELD...", with the FIELDs of the scenario files
// ("text" with its zero byte, a byte, u16:N, u32:N, 0xHEX); "#" begins a comment line. The
// payload is sent as the fields give it, so a file can hold short, unterminated and overlong
// answers as well as good ones. The first line for a type is its answer; the file is read at
// every request, so it can be changed while the control runs. Needs a login.
//
// The control's own reports of the value of type 1 (M_RI, and X_PC of class 1) are sent with
// --unsolicited or a scenario's send step.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/registry.h"
#include "sim/request.h"
#include "sim/script.h"

namespace {

constexpr char kFileOption[] = "--info-file";

// The answers the file gives for `type`, in order; false when the file cannot be read or
// holds a faulty line.
bool answers_for(const std::string& path, unsigned type, std::vector<SimBytes>& answers) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        if (first.find_first_not_of("0123456789") != std::string::npos || first.size() > 3) {
            return false;
        }
        std::string rest;
        std::getline(words, rest);
        SimBytes payload;
        std::string error;
        if (!sim_parse_field_text(rest, payload, error)) return false;
        if (std::stoul(first) == type) answers.push_back(std::move(payload));
    }
    return !in.bad();
}

void serve_info(SimRequest& request) {
    if (request.payload_size() != 1) return request.answer_error(kCtlBadParameter);
    const unsigned type = request.payload()[0];
    std::vector<SimBytes> answers;
    const std::string& path = request.session().setting(kFileOption);
    if (path.empty() || !answers_for(path, type, answers) || answers.empty()) {
        return request.answer_error(kCtlBadParameter);
    }
    const SimBytes& payload = answers.front();
    SimBytes telegram{'S', '_', 'R', 'I'};
    telegram.insert(telegram.end(), payload.begin(), payload.end());
    request.answer(std::move(telegram));
}

const SimRegistration kInfo{SimHandler{"R_RI", SimAccess::kLoggedIn, &serve_info}};
const SimRegistration kInfoFile{SimTopicOption{
    kFileOption, "FILE", "the answers to R_RI, one \"TYPE FIELD...\" a line", 1, 0, ""}};

}  // namespace
