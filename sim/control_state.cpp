// SPDX-License-Identifier: Apache-2.0
#include "sim/control_state.h"

#include <cerrno>
#include <cstdlib>

// config_ is declared before files_ and so is initialised first; files_ reads the root there
// because the parameter has already been moved from.
SimSession::SimSession(SimConfig config) : config_(std::move(config)), files_(config_.root) {}

void SimSession::log_in(const std::string& name) {
    login_ = name;
    logged_out_ = false;
}

void SimSession::log_out() {
    login_.clear();
    logged_out_ = true;
}

bool SimSession::access_code_matches(const std::string& code) const {
    if (!config_.has_access_code) return false;
    const std::string& expected = config_.access_code;
    if (code.size() != expected.size()) return false;
    // Every byte is compared, so that the time taken does not tell how much of it was right.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        // XOR is zero only for equal bytes and OR keeps every set bit, so one wrong byte leaves
        // `difference` nonzero.
        difference |= static_cast<unsigned char>(code[i] ^ expected[i]);
    }
    return difference == 0;
}

const std::string& SimSession::setting(const std::string& name) const {
    // Static, so that the returned reference outlives the call.
    static const std::string kNone;
    auto it = config_.settings.find(name);
    return it == config_.settings.end() ? kNone : it->second;
}

long SimSession::setting_number(const std::string& name) const {
    const std::string& text = setting(name);
    // strtol reports overflow through errno but never clears it, so a stale value would turn a
    // good number into 0. Trailing characters also give 0, as in "12x".
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    return text.empty() || errno != 0 || *end != '\0' ? 0 : value;
}

void SimSession::send_when_idle(std::vector<std::uint8_t> telegram, int delay_ms) {
    queued_.push_back({std::move(telegram), delay_ms});
}

std::vector<SimSession::QueuedTelegram> SimSession::take_queued() {
    std::vector<QueuedTelegram> taken;
    // The swap empties queued_, so each telegram is handed out once.
    taken.swap(queued_);
    return taken;
}
