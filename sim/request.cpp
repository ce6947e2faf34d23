// SPDX-License-Identifier: Apache-2.0
#include "sim/request.h"

#include <algorithm>

#include "link/telegrams.h"

namespace {

// Records what a handler decides about one telegram, for the engine to read back. The constructor
// copies the telegram and marks where its payload starts, text_at reads texts from that payload,
// and the answer functions set plan_ together with the fields that plan uses. A later answer
// replaces plan_ but can leave fields of an earlier one filled, so plan_ tells which of them
// count.
std::string mnemonic_of(const char* text) {
    std::string m(text);
    m.resize(std::min(m.size(), kLinkMnemonicLength));
    return m;
}

}  // namespace

SimBytes sim_ok_telegram() {
    return SimBytes{'T', '_', 'O', 'K'};
}

SimBytes sim_error_telegram(std::uint8_t code) {
    return SimBytes{'T', '_', 'E', 'R', kCtlErrorClass, code};
}

// A telegram shorter than a mnemonic puts payload_start_ at its end, so payload_size() is 0 and
// does not wrap around.
SimRequest::SimRequest(const std::uint8_t* telegram, std::size_t length, SimSession& session)
    : telegram_(telegram, telegram + length),
      payload_start_(std::min(length, kLinkMnemonicLength)),
      session_(session) {}

bool SimRequest::text_at(std::size_t start, std::string& text, std::size_t& next) const {
    if (start > payload_size()) return false;
    const std::uint8_t* begin = payload() + start;
    const std::uint8_t* end = payload() + payload_size();
    const std::uint8_t* zero = std::find(begin, end, 0);
    if (zero == end) return false;
    text.assign(begin, zero);
    // For the payload "AB", 0, "C" and start 0, text is "AB" and next is 3, which serves as the
    // start of the following call.
    next = static_cast<std::size_t>(zero - payload()) + 1;
    return true;
}

void SimRequest::answer(SimBytes telegram) {
    plan_ = Plan::kTelegram;
    answer_ = std::move(telegram);
}

void SimRequest::answer_ok() {
    answer(sim_ok_telegram());
}

void SimRequest::answer_error(std::uint8_t code) {
    answer(sim_error_telegram(code));
}

void SimRequest::answer_series(const char* mnemonic, std::vector<SimBytes> payloads,
                               SeriesSentHook done) {
    plan_ = Plan::kSendSeries;
    series_mnemonic_ = mnemonic_of(mnemonic);
    series_payloads_ = std::move(payloads);
    sent_hook_ = std::move(done);
}

void SimRequest::receive_series(const char* mnemonic, SeriesReceivedHook done) {
    plan_ = Plan::kReceiveSeries;
    series_mnemonic_ = mnemonic_of(mnemonic);
    received_hook_ = std::move(done);
}

// Independent of plan_, so it may come before or after the call that chooses the series.
void SimRequest::stop_series_after(std::size_t telegrams, std::uint8_t code) {
    stops_ = true;
    stop_after_ = telegrams;
    stop_code_ = code;
}
