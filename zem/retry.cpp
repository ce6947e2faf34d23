// SPDX-License-Identifier: Apache-2.0
#include "zem/retry.h"

#include "link/errors.h"

// Runs an operation once, then repeats it on a reopened connection while the failure is worth it,
// no stop is requested and retries are left. This short form and the two listing calls all end in
// the one loop below.
std::uint16_t zem_retry(ZemRun& run, const std::string& item,
                        const std::function<std::uint16_t()>& attempt) {
    return zem_retry(run, item, attempt, nullptr);
}

std::uint16_t zem_retry(ZemRun& run, const std::string& item,
                        const std::function<std::uint16_t()>& attempt,
                        const std::function<void(int number, std::uint16_t cause)>& on_retry) {
    const int retries = run.common().retries;
    std::uint16_t result = attempt();
    // With 2 retries, attempt runs at most three times; a failed reconnection uses up a retry as
    // well.
    for (int number = 1; number <= retries && zem_worth_retry(result) && !run.stop_requested();
         ++number) {
        run.report_text(item + ": " + zem_result_text(result) + "; trying again (" +
                        std::to_string(number) + " of " + std::to_string(retries) + ")");
        // Called before the reconnection overwrites result, so the callback receives the failure
        // that caused this retry. The short form passes an empty one.
        if (on_retry) on_retry(number, result);
        std::uint16_t reconnected = run.reconnect();
        // A connection that cannot be had again yet is the line's failure, like the attempt's.
        result = reconnected == kLinkOk ? attempt() : reconnected;
    }
    return result;
}

std::uint16_t zem_list_retried(ZemRun& run, const std::string& item, const std::string& directory,
                               std::vector<ZemEntry>& entries) {
    return zem_retry(run, item, [&]() { return zem_list_control_directory(directory, entries); });
}

std::uint16_t zem_list_retried_once(ZemRun& run, const std::string& item,
                                    const std::string& directory, std::vector<ZemEntry>& entries) {
    return zem_retry(run, item,
                     [&]() { return zem_list_control_directory_once(directory, entries); });
}
