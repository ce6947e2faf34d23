// SPDX-License-Identifier: Apache-2.0
#include "zem/access_code.h"

#include <cstring>
#include <string>

#include "platform/secrets.h"
#include "tool/access_code.h"
#include "zem/commands.h"
#include "zem/run.h"

namespace {

// Saves the environment's code and its state in file-level variables at the start, and later fills
// the run's buffer from that copy, a file or the terminal. The first source that holds something
// decides: a file that fails or a code that is too long is reported and ends the search, with no
// later source tried. The variable must be taken before a code is obtained, because the second
// step looks only at the saved state.
constexpr std::size_t kProblemSize = 4200;
constexpr char kPrompt[] = "Access code of the control: ";

// What ZEM_ACCESS_CODE held as zem started.
char from_environment[kToolAccessCodeSize] = {};
PlatSecret environment_state = PlatSecret::kNone;

std::string too_long(const std::string& where) {
    return "the access code in " + where + " is longer than " +
           std::to_string(kToolAccessCodeSize - 1) + " characters";
}

bool from_file(ZemRun& run, const std::string& path, const std::string& option) {
    char problem[kProblemSize];
    switch (plat_read_secret_file(path.c_str(), run.access_code(), kToolAccessCodeSize, problem,
                                  sizeof problem)) {
        case PlatSecret::kRead:
            return true;
        case PlatSecret::kNone:
            run.report_text(option + " " + path + ": holds no access code on its first line");
            return false;
        case PlatSecret::kTooLong:
            run.report_text(too_long(option + " " + path));
            return false;
        // Only this case reports the text in `problem`, after the switch; the cases above word
        // their own.
        case PlatSecret::kRefused:
            break;
    }
    run.report_text(option + " " + problem);
    return false;
}

}  // namespace

void zem_take_access_code_variable() {
    environment_state = plat_take_secret_variable(kZemAccessCodeVariable, from_environment,
                                                  sizeof from_environment);
}

bool zem_obtain_access_code(ZemRun& run) {
    const ZemCommon& common = run.common();
    // One field holds the path from either the option or the machine's settings. `given` tells
    // them apart, so the option outranks the environment while the machine's path comes after it.
    if (common.given.access_code_file) {
        return from_file(run, common.access_code_file, "--access-code-file");
    }
    if (environment_state == PlatSecret::kTooLong) {
        run.report_text(too_long(kZemAccessCodeVariable));
        return false;
    }
    if (environment_state == PlatSecret::kRead) {
        // Copies the whole array, so the run's buffer must hold at least kToolAccessCodeSize
        // bytes, the size the other sources are given too.
        std::memcpy(run.access_code(), from_environment, sizeof from_environment);
        return true;
    }
    if (!common.access_code_file.empty()) {
        return from_file(run, common.access_code_file,
                         "access-code-file of machine " + common.machine + ":");
    }
    switch (plat_ask_secret(kPrompt, run.access_code(), kToolAccessCodeSize)) {
        case PlatSecret::kRead:
            return true;
        case PlatSecret::kTooLong:
            run.report_text(too_long("what was typed"));
            return false;
        default:
            break;
    }
    run.report_text(std::string("no access code: set the environment variable ") +
                    kZemAccessCodeVariable +
                    " to the control's access code, give --access-code-file, or run zem at a "
                    "terminal");
    return false;
}
