// SPDX-License-Identifier: Apache-2.0
#include "sim/script_player.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "link/errors.h"
#include "link/telegrams.h"

namespace {

using Kind = ScriptStep::Kind;

// Keeps the place in a scenario and judges what the engine reports about the current step. After
// start(), want() names the action the step needs, and sent(), receiving(), series_ended() and
// offer() bring back the result. A step that is met moves the index on and restarts the step's
// clock; a mismatch sets a flag that stops further play and leaves the index on the failing step.
// Answered requests are counted apart from the steps, so a wait-for can use one that came earlier.
// Time is passed in by the caller, and wake_time() and check_time() bound the waiting.
std::chrono::milliseconds ms(int value) {
    return std::chrono::milliseconds(value);
}

// Joins the pieces without anything between them and replaces an older file. The flush brings a
// late write error to light before the result is taken, and a file that did not open gives false
// as well.
bool write_data(const std::string& path, const std::vector<SimBytes>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const SimBytes& d : data) {
        out.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    }
    return static_cast<bool>(out.flush());
}

}  // namespace

ScriptPlayer::ScriptPlayer(const SimScript& script, TelegramLog& log)
    : script_(script), log_(log) {}

void ScriptPlayer::start(Clock::time_point now) {
    // A repeated call must not restart the clock of the step being played. An empty script is done
    // at once.
    if (started_) return;
    started_ = true;
    step_start_ = now;
    if (finished()) {
        log_.script("done");
    } else {
        log_.script("line " + std::to_string(step().line) + ": " + step().source);
    }
}

// step() is valid only while the index is inside the list, hence the test of finished() before the
// new step is logged.
void ScriptPlayer::advance(Clock::time_point now) {
    ++index_;
    series_open_ = false;
    step_start_ = now;
    if (finished()) {
        log_.script("done");
    } else {
        log_.script("line " + std::to_string(step().line) + ": " + step().source);
    }
}

void ScriptPlayer::mismatch(const std::string& text) {
    failed_ = true;
    log_.script("mismatch line " + std::to_string(step().line) + ": " + text);
}

ScriptPlayer::Want ScriptPlayer::want(Clock::time_point now, bool idle,
                                      Clock::time_point quiet_since) {
    // Loops because a pause or wait that is over needs nothing from the engine: the step after it
    // is looked at in the same call, with the same `now` as its start.
    while (playing()) {
        const ScriptStep& s = step();
        switch (s.kind) {
            case Kind::kSend:
                // Asking does not use up the step. The same answer comes again until sent()
                // reports success.
                return idle ? Want::kSendTelegram : Want::kNothing;
            case Kind::kSendSeries:
                // Once the series is open the step waits for series_ended(); without this check a
                // second series would be opened.
                return idle && !series_open_ ? Want::kSendSeries : Want::kNothing;
            case Kind::kExpectSeries:
                return series_open_ ? Want::kNothing : Want::kReceiveSeries;
            case Kind::kExpect:
                return Want::kNothing;
            case Kind::kPause:
                if (now < step_start_ + ms(s.ms)) return Want::kNothing;
                break;
            // With 500ms, quiet since 1000 and a step begun at 1400, the wait is over at 1500 and
            // not at 1900.
            case Kind::kWaitIdle:
                // A PC that was already quiet when the step began counts from then.
                if (!idle || now < quiet_since + ms(s.ms)) return Want::kNothing;
                break;
            case Kind::kWaitFor: {
                auto it = served_.find(s.mnemonic);
                // Each wait-for uses up one answered request, so two in a row for the same
                // mnemonic need two answers. Answers given before the step began count.
                if (it == served_.end() || it->second == 0) return Want::kNothing;
                --it->second;
                break;
            }
        }
        advance(now);
    }
    return Want::kNothing;
}

void ScriptPlayer::sent(std::uint16_t result, Clock::time_point now) {
    if (!playing()) return;
    if (result == kLinkConflict) return;  // the PC's block came first; the step stays
    if (result != kLinkOk) {
        mismatch("send " + step().mnemonic + " failed with " + std::to_string(result));
        return;
    }
    // A successful send only opens a series, and the step lasts until series_ended(). A single
    // telegram completes its step here.
    if (step().kind == Kind::kSendSeries) {
        series_open_ = true;
    } else {
        advance(now);
    }
}

void ScriptPlayer::receiving(Clock::time_point) {
    if (playing()) series_open_ = true;
}

void ScriptPlayer::series_ended(const SeriesOutcome& outcome, const std::vector<SimBytes>& data,
                                Clock::time_point now) {
    if (!playing() || !series_open_) return;
    const bool sending = step().kind == Kind::kSendSeries;
    if (outcome.end != SeriesOutcome::End::kDone) {
        mismatch("series " + series_description(step().mnemonic, sending, outcome));
        return;
    }
    // Reached only after a complete series, so one that broke off leaves an existing file
    // untouched.
    if (!sending && !step().file.empty() && !write_data(step().file, data)) {
        mismatch("cannot write " + step().file);
        return;
    }
    advance(now);
}

// Puts mnemonic and payload together as one telegram, so the log describes the expected one in the
// same form as the one received.
std::string ScriptPlayer::expected_text() const {
    const ScriptStep& s = step();
    if (!s.payload_given) return s.mnemonic;
    SimBytes t(s.mnemonic.begin(), s.mnemonic.end());
    t.insert(t.end(), s.payload.begin(), s.payload.end());
    return log_.describe(t.data(), t.size()) + (s.prefix ? "..." : "");
}

bool ScriptPlayer::offer(const std::uint8_t* telegram, std::size_t length, Clock::time_point now) {
    if (!playing() || step().kind != Kind::kExpect) return false;
    const ScriptStep& s = step();
    // The minimum keeps the pointer inside a telegram shorter than a mnemonic: with 2 bytes it
    // points to their end and the payload size is 0.
    const std::uint8_t* payload = telegram + std::min(length, kLinkMnemonicLength);
    const std::size_t payload_size = length - std::min(length, kLinkMnemonicLength);
    bool match = length >= kLinkMnemonicLength &&
                 std::memcmp(telegram, s.mnemonic.data(), kLinkMnemonicLength) == 0;
    if (match && s.payload_given) {
        // The size is compared first because std::equal reads as many bytes as the expected
        // payload has.
        match = s.prefix ? payload_size >= s.payload.size() &&
                               std::equal(s.payload.begin(), s.payload.end(), payload)
                         : SimBytes(payload, payload + payload_size) == s.payload;
    }
    if (!match) {
        mismatch("expected " + expected_text() + ", got " + log_.describe(telegram, length));
        // False after a mismatch too, so the PC still gets its answer from the engine although the
        // play has ended.
        return false;
    }
    advance(now);
    return true;
}

void ScriptPlayer::served(const std::uint8_t* telegram, std::size_t length) {
    if (length < kLinkMnemonicLength) return;
    ++served_[std::string(telegram, telegram + kLinkMnemonicLength)];
}

ScriptPlayer::Clock::time_point ScriptPlayer::give_up_time() const {
    // The greatest time point stands for never, and the comparisons and minimums of the callers
    // work with it unchanged.
    if (series_open_) return Clock::time_point::max();
    return step_start_ + ms(kScriptStepWaitMs);
}

ScriptPlayer::Clock::time_point ScriptPlayer::wake_time(Clock::time_point quiet_since,
                                                        bool idle) const {
    if (!playing()) return Clock::time_point::max();
    const ScriptStep& s = step();
    // A pause ends by its own duration and is not bound by the limit for waiting steps;
    // check_time() leaves it out for the same reason.
    if (s.kind == Kind::kPause) return step_start_ + ms(s.ms);
    Clock::time_point wake = give_up_time();
    // While the PC is busy the end of the idle time is unknown, so only the moment of giving up is
    // returned.
    if (s.kind == Kind::kWaitIdle && idle) wake = std::min(wake, quiet_since + ms(s.ms));
    return wake;
}

void ScriptPlayer::check_time(Clock::time_point now) {
    if (!playing() || step().kind == Kind::kPause || now < give_up_time()) return;
    const std::string wait = std::to_string(kScriptStepWaitMs / 1000) + "s";
    switch (step().kind) {
        case Kind::kWaitIdle:
            mismatch("the PC was not idle for " + std::to_string(step().ms) + "ms within " + wait);
            break;
        case Kind::kWaitFor:
            mismatch("no " + step().mnemonic + " answered within " + wait);
            break;
        case Kind::kExpect:
            mismatch("expected " + expected_text() + ", nothing came within " + wait);
            break;
        default:
            mismatch("the PC was not idle within " + wait);
            break;
    }
}

void ScriptPlayer::report_end() {
    // A mismatch and a finished script have nothing to add here; an empty script counts as
    // finished even when it was never started.
    if (failed_ || finished()) return;
    if (!started_) {
        log_.script("not played: the PC never opened the line");
        return;
    }
    log_.script("unfinished at line " + std::to_string(step().line) + ": " + step().source);
}
