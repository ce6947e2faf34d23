// SPDX-License-Identifier: Apache-2.0
#include "sim/server.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

#include "link/errors.h"
#include "link/link.h"
#include "link/telegrams.h"
#include "sim/request.h"
#include "sim/script_player.h"
#include "sim/series.h"

namespace {

using Clock = SimLine::Clock;

// How long --once waits for the PC to close the line after its logout.
constexpr int kOnceLingerMs = 5000;

// The telegram the control sends on its own in a conflict: a status report with no bits set.
const std::uint8_t kOwnStatusTelegram[] = {'M', '_', 'S', 'C', 0, 0, 0, 0};

bool is(const std::uint8_t* telegram, std::size_t length, const char* mnemonic) {
    return sim_has_mnemonic(telegram, length, mnemonic);
}

bool is(const SimBytes& telegram, const char* mnemonic) {
    return sim_has_mnemonic(telegram.data(), telegram.size(), mnemonic);
}

// Telegrams that acknowledge something and expect no answer.
bool is_acknowledgement(const std::uint8_t* telegram, std::size_t length) {
    return (length >= 1 && telegram[0] == 'T') || is(telegram, length, "X_OK") ||
           is(telegram, length, "X_ER");
}

// A series telegram goes to the log with its size; T_FD is no data telegram.
bool is_data(const SimBytes& telegram) {
    return !is(telegram, "T_FD");
}

class Server {
   public:
    explicit Server(ServerParts& parts) : p_(parts) {
        if (p_.script != nullptr) player_.emplace(*p_.script, p_.log);
    }

    int run() {
        while (!p_.line.stopped()) {
            if (enq_waiting_) {
                enq_waiting_ = false;
                take_block();
            } else if (!own_work()) {
                wait_for_pc();
            }
            if (p_.once && p_.session.logged_out()) {
                p_.line.linger_until_closed(kOnceLingerMs);
                break;
            }
        }
        if (player_) player_->report_end();
        if (p_.line.failed()) return kExitLineFailed;
        if (player_ && (player_->failed() || !player_->finished())) return kExitScriptFailed;
        return 0;
    }

   private:
    static constexpr std::uint16_t kConflictHandled = 0xfffe;

    struct OwnTelegram {
        Clock::time_point due;
        SimBytes telegram;
    };

    // ---- time and state ----

    Clock::time_point settle_end() const {
        return p_.line.pc_opened_at() + std::chrono::milliseconds(kOpenSettleMs);
    }

    bool exchange_open() const {
        return sending_.has_value() || receiving_.has_value() || !reply_rest_.empty();
    }

    bool idle(Clock::time_point now) const {
        return p_.line.pc_opened() && now >= settle_end() && !exchange_open() && !enq_waiting_;
    }

    // The first time the PC is seen to have opened the line: the scenario starts and the
    // --unsolicited telegrams get their times.
    void note_open() {
        if (open_seen_ || !p_.line.pc_opened()) return;
        open_seen_ = true;
        const Clock::time_point opened = p_.line.pc_opened_at();
        last_activity_ = std::max(last_activity_, opened);
        for (const TimedTelegram& t : p_.unsolicited) {
            schedule(opened + std::chrono::milliseconds(t.after_ms), t.telegram);
        }
        if (player_) player_->start(Clock::now());
    }

    void schedule(Clock::time_point due, SimBytes telegram) {
        auto later =
            std::upper_bound(own_.begin(), own_.end(), due,
                             [](Clock::time_point d, const OwnTelegram& o) { return d < o.due; });
        own_.insert(later, OwnTelegram{due, std::move(telegram)});
    }

    void collect_queued() {
        for (SimSession::QueuedTelegram& q : p_.session.take_queued()) {
            schedule(Clock::now() + std::chrono::milliseconds(q.delay_ms), std::move(q.telegram));
        }
    }

    // When the wait for the PC must end so that the control can act: only times at which it
    // can do something, so that the loop never spins.
    Clock::time_point next_deadline() const {
        if (!p_.line.pc_opened()) return Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        Clock::time_point deadline = Clock::time_point::max();
        if (now < settle_end()) deadline = settle_end();
        if (exchange_open()) {
            deadline =
                std::min(deadline, last_activity_ + std::chrono::milliseconds(kSeriesWaitMs));
        }
        const bool can_send = idle(now);
        if (can_send && !own_.empty()) deadline = std::min(deadline, own_.front().due);
        if (player_) deadline = std::min(deadline, player_->wake_time(last_activity_, can_send));
        return deadline;
    }

    // ---- the control's own initiative ----

    // Does what is due; false when there is nothing to do but wait for the PC.
    bool own_work() {
        note_open();
        const Clock::time_point now = Clock::now();
        give_up_silent_exchange(now);
        if (player_) player_->check_time(now);
        // The PC comes first: what it has sent is taken before the control sends anything.
        // Only an expected series is set up before, since that sends nothing and the PC's
        // block may be the series' first telegram, coming at once after the control's request.
        if (p_.line.byte_waiting()) {
            if (player_ && player_->started() &&
                player_->want(now, false, last_activity_) == ScriptPlayer::Want::kReceiveSeries) {
                play_script(now, false);
            }
            return false;
        }
        const bool can_send = idle(now);
        if (player_ && player_->started() && play_script(now, can_send)) return true;
        if (can_send && !own_.empty() && own_.front().due <= now) {
            OwnTelegram own = std::move(own_.front());
            own_.pop_front();
            // A PC that insists on sending first gets its way; the telegram waits for the
            // next idle moment.
            if (send_logged(own.telegram, false) == kLinkConflict) own_.push_front(std::move(own));
            return true;
        }
        return false;
    }

    bool play_script(Clock::time_point now, bool can_send) {
        switch (player_->want(now, can_send, last_activity_)) {
            case ScriptPlayer::Want::kNothing:
                return false;
            case ScriptPlayer::Want::kSendTelegram: {
                const ScriptStep& step = player_->step();
                SimBytes telegram(step.mnemonic.begin(), step.mnemonic.end());
                telegram.insert(telegram.end(), step.payload.begin(), step.payload.end());
                player_->sent(send_logged(telegram, false), Clock::now());
                return true;
            }
            case ScriptPlayer::Want::kSendSeries:
                start_script_series();
                return true;
            case ScriptPlayer::Want::kReceiveSeries:
                receiving_.emplace(player_->step().mnemonic);
                received_hook_ = [this](SimSession&, const SeriesOutcome& outcome,
                                        const std::vector<SimBytes>& data) {
                    player_->series_ended(outcome, data, Clock::now());
                };
                player_->receiving(now);
                return true;
        }
        return false;
    }

    void start_script_series() {
        const ScriptStep& step = player_->step();
        sending_.emplace(step.mnemonic, step.pieces);
        sent_hook_ = [this](SimSession&, const SeriesOutcome& outcome) {
            player_->series_ended(outcome, {}, Clock::now());
        };
        SimBytes first = sending_->first();
        std::uint16_t sent = send_logged(first, is_data(first));
        if (sent == kLinkConflict) {
            // Not begun: the step tries again once the PC is idle.
            sending_.reset();
            sent_hook_ = {};
            player_->sent(sent, Clock::now());
            return;
        }
        player_->sent(sent, Clock::now());
        if (sent != kLinkOk) sending_->fail(sent);
        if (!sending_->open()) end_sending();
    }

    // A series whose PC has gone silent, or a run of --reply answers it no longer asks for.
    void give_up_silent_exchange(Clock::time_point now) {
        if (!exchange_open() || now < last_activity_ + std::chrono::milliseconds(kSeriesWaitMs)) {
            return;
        }
        reply_rest_.clear();
        if (sending_) {
            sending_->give_up();
            end_sending();
        }
        if (receiving_) {
            receiving_->give_up();
            end_receiving();
        }
    }

    // ---- the PC's blocks ----

    void wait_for_pc() {
        std::uint8_t b = 0;
        // Anything but ENQ is noise, or the rest of an exchange that broke off.
        if (p_.line.wait_idle(b, next_deadline()) == LineRead::kByte && b == kLinkEnq) {
            take_block();
        }
    }

    void take_block() {
        std::size_t length = 0;
        std::uint16_t result = take_request(length);
        if (result == kBlockStopped) return;
        last_activity_ = Clock::now();
        if (result == kConflictHandled) return;
        if (result != kLinkOk) {
            p_.log.error("receive", result);
            // An acknowledged block that was too large still wants an answer.
            if (result == kLinkBlockTooLarge)
                send_answer(sim_error_telegram(kCtlBadParameter), false);
            return;
        }
        dispatch(buffer_, length);
    }

    // Takes the PC's block after its ENQ; in a conflict the control first sends its own.
    std::uint16_t take_request(std::size_t& length) {
        // While a login is active the control may want to report something at the very
        // moment the PC asks for the line; at most once per request.
        if (p_.session.logged_in() && !conflict_done_ && p_.faults.conflict()) {
            conflict_done_ = true;
            p_.log.fault("conflict");
            p_.log.telegram(LogDirection::kControlToPc, kOwnStatusTelegram,
                            sizeof kOwnStatusTelegram);
            std::uint16_t sent = p_.link.send(kOwnStatusTelegram, sizeof kOwnStatusTelegram,
                                              BlockLink::Start::kAnsweringEnq);
            if (sent == kBlockStopped) return kBlockStopped;
            // The PC gave way and will ask again; or it insists, and its block follows now.
            if (sent != kLinkConflict) {
                if (sent != kLinkOk) p_.log.error("send", sent);
                return kConflictHandled;
            }
        }
        std::uint16_t result = p_.link.receive(buffer_, sizeof buffer_, length);
        if (result != kBlockStopped) conflict_done_ = false;
        return result;
    }

    // A telegram of the PC goes first to what is open: the --reply answers, a series, the
    // script's expectation; else it is served.
    void dispatch(const std::uint8_t* t, std::size_t n) {
        // The PC may begin a series the script expects as soon as the request that asks for
        // it is through, before the control's own work has come round to make it ready.
        if (player_ && player_->started() && !sending_ && !receiving_) {
            play_script(Clock::now(), false);
        }
        if (!reply_rest_.empty()) {
            if (is(t, n, "T_OK")) {
                log_pc(t, n, false);
                SimBytes next = std::move(reply_rest_.front());
                reply_rest_.pop_front();
                send_answer(next, false);
                return;
            }
            reply_rest_.clear();
        }
        if (sending_) {
            log_pc(t, n, false);
            SimBytes next;
            if (sending_->take(t, n, next)) {
                if (!next.empty()) {
                    std::uint16_t sent = send_answer(next, is_data(next));
                    if (sent != kLinkOk) sending_->fail(sent);
                }
                if (!sending_->open()) end_sending();
                return;
            }
            end_sending();
            serve(t, n);
            return;
        }
        if (receiving_) {
            log_pc(t, n, receiving_->is_data(t, n));
            SimBytes answer;
            if (receiving_->take(t, n, answer)) {
                if (!answer.empty()) {
                    std::uint16_t sent = send_answer(answer, false);
                    if (sent != kLinkOk) receiving_->fail(sent);
                }
                if (!receiving_->open()) end_receiving();
                return;
            }
            end_receiving();
            serve(t, n);
            return;
        }
        log_pc(t, n, false);
        if (player_ && player_->offer(t, n, Clock::now())) return;
        serve(t, n);
    }

    void log_pc(const std::uint8_t* t, std::size_t n, bool data) {
        if (data) {
            p_.log.series_telegram(LogDirection::kPcToControl, t, n);
            return;
        }
        SimBytes view(t, t + n);
        const SimHandler* handler = p_.registry.find_handler(t, n);
        if (handler != nullptr && handler->mask_for_log != nullptr) handler->mask_for_log(view);
        p_.log.telegram(LogDirection::kPcToControl, view.data(), view.size());
    }

    const RequestOverride* find_override(const std::uint8_t* t, std::size_t n) const {
        for (const RequestOverride& o : p_.overrides) {
            if (n >= kLinkMnemonicLength &&
                std::memcmp(t, o.mnemonic.data(), kLinkMnemonicLength) == 0) {
                return &o;
            }
        }
        return nullptr;
    }

    void serve(const std::uint8_t* t, std::size_t n) {
        if (is_acknowledgement(t, n)) {
            tell_topic(t, n);
            return;
        }
        if (const RequestOverride* o = find_override(t, n)) {
            if (o->refuse) {
                send_answer(sim_error_telegram(o->code), false);
            } else {
                reply_rest_.assign(o->replies.begin() + 1, o->replies.end());
                send_answer(o->replies.front(), false);
            }
        } else {
            const SimHandler* handler = p_.registry.find_handler(t, n);
            if (handler == nullptr && t[0] == 'X') {
                // A message is never answered at once; one the control does not take gets
                // its X_ER later, as the control's own telegram.
                schedule(Clock::now(), SimBytes{'X', '_', 'E', 'R', kCtlErrorClass,
                                                static_cast<std::uint8_t>(kCtlNoPrivilege)});
            } else if (handler == nullptr ||
                       (handler->access == SimAccess::kLoggedIn && !p_.session.logged_in())) {
                // The control does not accept that telegram in its present state.
                send_answer(sim_error_telegram(static_cast<std::uint8_t>(kCtlNoPrivilege)), false);
            } else {
                SimRequest request(t, n, p_.session);
                handler->serve(request);
                carry_out(request);
            }
        }
        collect_queued();
        if (player_) player_->served(t, n);
    }

    // A telegram that expects no answer (T_WT, or T_FD and T_BD outside a series) gets none;
    // a topic that registered a handler for it is told, and what it answers is dropped.
    void tell_topic(const std::uint8_t* t, std::size_t n) {
        const SimHandler* handler = p_.registry.find_handler(t, n);
        if (handler == nullptr ||
            (handler->access == SimAccess::kLoggedIn && !p_.session.logged_in())) {
            return;
        }
        SimRequest request(t, n, p_.session);
        handler->serve(request);
        collect_queued();
    }

    void carry_out(SimRequest& request) {
        switch (request.plan()) {
            case SimRequest::Plan::kNone:
                return;
            case SimRequest::Plan::kTelegram:
                send_answer(request.answer_telegram(), false);
                return;
            case SimRequest::Plan::kSendSeries: {
                sending_.emplace(request.series_mnemonic(), std::move(request.series_payloads()));
                request.apply_stop(*sending_);
                sent_hook_ = std::move(request.sent_hook());
                SimBytes first = sending_->first();
                std::uint16_t sent = send_answer(first, is_data(first));
                if (sent != kLinkOk) sending_->fail(sent);
                if (!sending_->open()) end_sending();
                return;
            }
            case SimRequest::Plan::kReceiveSeries: {
                receiving_.emplace(request.series_mnemonic());
                request.apply_stop(*receiving_);
                received_hook_ = std::move(request.received_hook());
                std::uint16_t sent = send_answer(sim_ok_telegram(), false);
                if (sent != kLinkOk) {
                    receiving_->fail(sent);
                    end_receiving();
                }
                return;
            }
        }
    }

    void end_sending() {
        p_.log.series(series_description(sending_->mnemonic(), true, sending_->outcome()));
        SeriesOutcome outcome = sending_->outcome();
        SeriesSentHook hook = std::move(sent_hook_);
        sent_hook_ = {};
        sending_.reset();
        if (hook) hook(p_.session, outcome);
        collect_queued();
    }

    void end_receiving() {
        p_.log.series(series_description(receiving_->mnemonic(), false, receiving_->outcome()));
        SeriesOutcome outcome = receiving_->outcome();
        std::vector<SimBytes> data = receiving_->data();
        SeriesReceivedHook hook = std::move(received_hook_);
        received_hook_ = {};
        receiving_.reset();
        if (hook) hook(p_.session, outcome, data);
        collect_queued();
    }

    // ---- sending ----

    // An answer to the PC, after the delay fault's wait.
    std::uint16_t send_answer(const SimBytes& telegram, bool data) {
        if (int delay = p_.faults.delay_ms(); delay > 0) {
            p_.log.fault("delay " + std::to_string(delay) + "ms");
            if (!p_.line.pause(delay)) return kBlockStopped;
        }
        return send_logged(telegram, data);
    }

    // Logs the telegram and sends it. A PC that insists on sending (9) has its block taken
    // next.
    std::uint16_t send_logged(const SimBytes& telegram, bool data) {
        if (data) {
            p_.log.series_telegram(LogDirection::kControlToPc, telegram.data(), telegram.size());
        } else {
            p_.log.telegram(LogDirection::kControlToPc, telegram.data(), telegram.size());
        }
        std::uint16_t sent = p_.link.send(telegram.data(), telegram.size());
        last_activity_ = Clock::now();
        if (sent == kLinkOk || sent == kBlockStopped) return sent;
        p_.log.error("send", sent);
        if (sent == kLinkConflict) enq_waiting_ = true;
        return sent;
    }

    ServerParts& p_;
    std::uint8_t buffer_[kLinkBufferSize] = {};
    bool conflict_done_ = false;
    bool enq_waiting_ = false;
    bool open_seen_ = false;
    Clock::time_point last_activity_{};
    std::deque<OwnTelegram> own_;
    std::deque<SimBytes> reply_rest_;
    std::optional<SeriesSend> sending_;
    SeriesSentHook sent_hook_;
    std::optional<SeriesReceive> receiving_;
    SeriesReceivedHook received_hook_;
    std::optional<ScriptPlayer> player_;
};

}  // namespace

int sim_serve(ServerParts& parts) {
    return Server(parts).run();
}
