// SPDX-License-Identifier: Apache-2.0
#include "sim/series.h"

#include <cstring>

#include "link/telegrams.h"

namespace {

// Follows a series of telegrams with one mnemonic, as its sender or its receiver, and records how
// it ended. The sender gives out its first telegram through first() and each further one when
// take() is handed a T_OK; the receiver's take() stores the data and gives back the answer to
// send. Neither touches the line: the caller carries the telegrams and reports trouble through
// fail() or give_up(). When take() returns false the telegram did not belong to the series, which
// is then over. The outcome's counts and code feed the log text.
constexpr std::size_t kCodeByte = 5;

SimBytes bare(const char* mnemonic) {
    return SimBytes(mnemonic, mnemonic + kLinkMnemonicLength);
}

// The code of a T_BD or T_ER (class byte, then the code); 0 when it has none.
std::uint16_t code_of(const std::uint8_t* telegram, std::size_t length) {
    // Bytes 0 to 3 are the mnemonic, 4 is the class and 5 the code, so six bytes are needed. A
    // telegram that stops after its class gives 0.
    return length > kCodeByte ? telegram[kCodeByte] : 0;
}

// Ends the series by the PC's telegram when it is T_BD or T_ER; true when it was one.
bool ended_by_pc(const std::uint8_t* telegram, std::size_t length, SeriesOutcome& outcome) {
    if (sim_has_mnemonic(telegram, length, "T_BD")) {
        outcome.end = SeriesOutcome::End::kBroken;
    } else if (sim_has_mnemonic(telegram, length, "T_ER")) {
        outcome.end = SeriesOutcome::End::kRefused;
    } else {
        return false;
    }
    outcome.code = code_of(telegram, length);
    return true;
}

SimBytes stop_telegram(std::uint8_t code) {
    return SimBytes{'T', '_', 'E', 'R', kCtlErrorClass, code};
}

std::string plural(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " telegram" : " telegrams");
}

}  // namespace

bool sim_has_mnemonic(const std::uint8_t* telegram, std::size_t length, const char* mnemonic) {
    // The length is tested before the bytes are compared, so a short or empty telegram is simply
    // no match.
    return length >= kLinkMnemonicLength &&
           std::memcmp(telegram, mnemonic, kLinkMnemonicLength) == 0;
}

bool sim_valid_mnemonic(const std::string& text) {
    if (text.size() != kLinkMnemonicLength) return false;
    for (char c : text) {
        // Leaves the characters '!' to '~'. Bytes above 127 fail whether char is signed (they are
        // negative) or unsigned.
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

std::string series_description(const std::string& mnemonic, bool sent,
                               const SeriesOutcome& outcome) {
    const std::string count = plural(outcome.telegrams);
    switch (outcome.end) {
        case SeriesOutcome::End::kDone:
            return mnemonic + (sent ? " sent " : " received ") + count + " (" +
                   std::to_string(outcome.bytes) + " bytes), T_FD";
        case SeriesOutcome::End::kBroken:
            return mnemonic + " broken off with T_BD " + std::to_string(outcome.code) + " after " +
                   count + (sent ? "" : ", their data dropped");
        case SeriesOutcome::End::kRefused:
            return mnemonic + " refused with T_ER " + std::to_string(outcome.code) + " after " +
                   count;
        case SeriesOutcome::End::kStopped:
            return mnemonic + " stopped by the control with T_ER " + std::to_string(outcome.code) +
                   " after " + count;
        case SeriesOutcome::End::kNoAnswer:
            return mnemonic + " given up after " + count + ": the PC sent nothing";
        case SeriesOutcome::End::kAbandoned:
            return mnemonic + " abandoned after " + count +
                   (outcome.code != 0 ? ": block failed with " + std::to_string(outcome.code)
                                      : ": the PC sent another telegram");
    }
    return mnemonic;
}

// ---- SeriesSend ----

SeriesSend::SeriesSend(std::string mnemonic, std::vector<SimBytes> payloads)
    : mnemonic_(std::move(mnemonic)), payloads_(std::move(payloads)) {}

// With 0 the stop comes in place of the first data telegram.
void SeriesSend::stop_after(std::size_t telegrams, std::uint8_t code) {
    stopping_ = true;
    stop_after_ = telegrams;
    stop_code_ = code;
}

SimBytes SeriesSend::next_telegram() {
    // Stops only while data remain. With three payloads, a stop after 2 sends T_ER in place of the
    // third, but a stop after 3 has no effect and T_FD follows.
    if (stopping_ && outcome_.telegrams == stop_after_ && next_ < payloads_.size()) {
        open_ = false;
        last_was_data_ = false;
        outcome_.end = SeriesOutcome::End::kStopped;
        outcome_.code = stop_code_;
        return stop_telegram(stop_code_);
    }
    if (next_ == payloads_.size()) {
        open_ = false;
        // Cleared so that a failure of this T_FD does not take a data telegram off the counts.
        last_was_data_ = false;
        return bare("T_FD");
    }
    const SimBytes& payload = payloads_[next_++];
    SimBytes t(mnemonic_.begin(), mnemonic_.end());
    t.insert(t.end(), payload.begin(), payload.end());
    // Counted when handed out, before it has gone across; fail() takes it back if need be.
    ++outcome_.telegrams;
    outcome_.bytes += payload.size();
    last_was_data_ = true;
    return t;
}

SimBytes SeriesSend::first() {
    return next_telegram();
}

// True with an empty `next` means that the PC ended the series and nothing is left to send.
bool SeriesSend::take(const std::uint8_t* telegram, std::size_t length, SimBytes& next) {
    next.clear();
    if (ended_by_pc(telegram, length, outcome_)) {
        open_ = false;
        return true;
    }
    if (!sim_has_mnemonic(telegram, length, "T_OK")) {
        outcome_.end = SeriesOutcome::End::kAbandoned;
        open_ = false;
        return false;
    }
    // This may be the closing T_FD or T_ER. The series is then no longer open, yet the telegram
    // still has to be sent.
    next = next_telegram();
    return true;
}

void SeriesSend::fail(std::uint16_t code) {
    // The telegram that failed did not go across.
    if (last_was_data_) {
        --outcome_.telegrams;
        // next_ already stands one past the failed telegram: if the third failed, next_ is 3 and
        // its payload is at index 2.
        outcome_.bytes -= payloads_[next_ - 1].size();
    }
    outcome_.end = SeriesOutcome::End::kAbandoned;
    outcome_.code = code;
    open_ = false;
}

void SeriesSend::give_up() {
    outcome_.end = SeriesOutcome::End::kNoAnswer;
    open_ = false;
}

// ---- SeriesReceive ----

SeriesReceive::SeriesReceive(std::string mnemonic) : mnemonic_(std::move(mnemonic)) {}

void SeriesReceive::stop_after(std::size_t telegrams, std::uint8_t code) {
    stopping_ = true;
    stop_after_ = telegrams;
    stop_code_ = code;
}

bool SeriesReceive::is_data(const std::uint8_t* telegram, std::size_t length) const {
    return sim_has_mnemonic(telegram, length, mnemonic_.c_str());
}

bool SeriesReceive::take(const std::uint8_t* telegram, std::size_t length, SimBytes& answer) {
    answer.clear();
    // Checked when a data telegram arrives, before it is stored. With a stop after 2, two are
    // acknowledged and the third gets T_ER uncounted; a T_FD in its place ends the series
    // normally.
    if (is_data(telegram, length) && stopping_ && outcome_.telegrams == stop_after_) {
        data_.clear();
        open_ = false;
        outcome_.end = SeriesOutcome::End::kStopped;
        outcome_.code = stop_code_;
        answer = stop_telegram(stop_code_);
        return true;
    }
    if (is_data(telegram, length)) {
        // is_data() has made sure that the mnemonic is there, so the range is valid. A telegram
        // without data adds an empty entry and still counts.
        data_.emplace_back(telegram + kLinkMnemonicLength, telegram + length);
        ++outcome_.telegrams;
        outcome_.bytes += length - kLinkMnemonicLength;
        answer = bare("T_OK");
        return true;
    }
    open_ = false;
    // The one ending that keeps the data. The answer stays empty.
    if (sim_has_mnemonic(telegram, length, "T_FD")) {
        outcome_.end = SeriesOutcome::End::kDone;
        return true;
    }
    // Any other telegram breaks the series, so its partial data are dropped while the counts stay
    // for the log.
    data_.clear();
    if (ended_by_pc(telegram, length, outcome_)) return true;
    outcome_.end = SeriesOutcome::End::kAbandoned;
    return false;
}

void SeriesReceive::fail(std::uint16_t code) {
    outcome_.end = SeriesOutcome::End::kAbandoned;
    outcome_.code = code;
    data_.clear();
    open_ = false;
}

// Like fail() it drops the data received so far, but the ending tells the log that the PC fell
// silent.
void SeriesReceive::give_up() {
    outcome_.end = SeriesOutcome::End::kNoAnswer;
    data_.clear();
    open_ = false;
}
