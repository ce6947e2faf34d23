// SPDX-License-Identifier: Apache-2.0
// Plays a scenario (sim/script.h) step by step. The player only decides; the engine
// (sim/server.h) asks it what the current step wants, does the sending and the series, and
// tells it what came of them. Each step is logged as it begins ("SCRIPT line 3: expect T_ER
// 55"); the first mismatch is logged ("SCRIPT mismatch line 3: expected T_ER 0137, got
// T_OK") and ends the play, and "SCRIPT done" follows the last step.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sim/line.h"
#include "sim/script.h"
#include "sim/series.h"
#include "sim/telegram_log.h"

class ScriptPlayer {
   public:
    using Clock = SimLine::Clock;

    ScriptPlayer(const SimScript& script, TelegramLog& log);

    // The PC has opened the line: the first step begins.
    void start(Clock::time_point now);
    bool started() const { return started_; }

    enum class Want {
        kNothing,
        kSendTelegram,   // send step().mnemonic and step().payload
        kSendSeries,     // open a series of step().mnemonic with step().pieces
        kReceiveSeries,  // take a series of step().mnemonic from the PC
    };
    // What the current step asks for now; steps that need nothing from the engine (a pause
    // that has passed, a wait that is over) are done on the way. `idle`: the control may send
    // now. `quiet_since`: when the last exchange with the PC ended.
    Want want(Clock::time_point now, bool idle, Clock::time_point quiet_since);
    const ScriptStep& step() const { return script_.steps[index_]; }

    // The result of the send that kSendTelegram or kSendSeries asked for: 9 (the PC insisted
    // on sending first) tries again later, another failure is a mismatch.
    void sent(std::uint16_t result, Clock::time_point now);
    // The engine has opened the series that kReceiveSeries asked for.
    void receiving(Clock::time_point now);
    // The series of the current step has ended; `data` holds what the PC sent.
    void series_ended(const SeriesOutcome& outcome, const std::vector<SimBytes>& data,
                      Clock::time_point now);
    // A telegram of the PC that no series took. True when the current step expected it: it is
    // then used up. False when the engine serves it (also after a mismatch).
    bool offer(const std::uint8_t* telegram, std::size_t length, Clock::time_point now);
    // A request of the PC has been answered.
    void served(const std::uint8_t* telegram, std::size_t length);

    // When the current step wants to be asked again: the end of a pause, the end of an idle
    // time (only when `idle`), or the moment a waiting step gives up.
    Clock::time_point wake_time(Clock::time_point quiet_since, bool idle) const;
    // Gives up a step that has waited too long. An open series is the engine's to end: it
    // gives up on a silent PC itself, and series_ended() tells the step.
    void check_time(Clock::time_point now);

    bool finished() const { return index_ == script_.steps.size(); }
    bool failed() const { return failed_; }
    // Logs why the script did not get to its end, when it did not.
    void report_end();

   private:
    bool playing() const { return started_ && !failed_ && !finished(); }
    void advance(Clock::time_point now);
    void mismatch(const std::string& text);
    // When the step gives up waiting: its wait counts from its start; never while its series
    // is open.
    Clock::time_point give_up_time() const;
    std::string expected_text() const;

    const SimScript& script_;
    TelegramLog& log_;
    std::size_t index_ = 0;
    bool started_ = false;
    bool failed_ = false;
    bool series_open_ = false;
    Clock::time_point step_start_{};
    std::map<std::string, int> served_;  // answered requests not yet used by a wait-for
};
