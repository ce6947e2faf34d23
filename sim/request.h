// SPDX-License-Identifier: Apache-2.0
// One request of the PC as a topic's handler sees it: the telegram, the control's state, and
// the answer the handler chooses. A handler only decides; the engine sends the answer, runs a
// series to its end and logs everything. Without a call to one of the answer functions the
// request gets no answer (a message of the PC, say, that the control acknowledges later with
// SimSession::send_when_idle). The last answer chosen is the one sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/errors.h"
#include "sim/control_state.h"
#include "sim/series.h"

class SimRequest {
   public:
    SimRequest(const std::uint8_t* telegram, std::size_t length, SimSession& session);

    // The bytes after the mnemonic.
    const std::uint8_t* payload() const { return telegram_.data() + payload_start_; }
    std::size_t payload_size() const { return telegram_.size() - payload_start_; }
    const SimBytes& telegram() const { return telegram_; }
    // The zero-terminated text that starts at payload offset `start`, and the offset after its
    // zero byte. False when no zero byte ends it within the payload.
    bool text_at(std::size_t start, std::string& text, std::size_t& next) const;

    SimSession& session() { return session_; }

    // ---- the answer ----
    // A telegram as it stands (mnemonic and payload).
    void answer(SimBytes telegram);
    void answer_ok();
    // T_ER with class 1 and the code.
    void answer_error(std::uint8_t code);
    // A series of `mnemonic` telegrams with these payloads (at most 252 bytes each): the first
    // answers the request (T_FD at once when there are none), each T_OK of the PC gets the
    // next, and T_FD follows the last. `done` hears how the series ended.
    void answer_series(const char* mnemonic, std::vector<SimBytes> payloads,
                       SeriesSentHook done = {});
    // T_OK, and then the series of `mnemonic` telegrams that the PC sends: each is
    // acknowledged with T_OK, T_FD closes it, T_BD drops what came. `done` gets the data.
    void receive_series(const char* mnemonic, SeriesReceivedHook done);
    // With either series: the control ends it with T_ER and `code` once `telegrams` data
    // telegrams have gone across (SeriesSend::stop_after, SeriesReceive::stop_after).
    void stop_series_after(std::size_t telegrams, std::uint8_t code);

    // ---- for the engine ----
    enum class Plan { kNone, kTelegram, kSendSeries, kReceiveSeries };
    Plan plan() const { return plan_; }
    const SimBytes& answer_telegram() const { return answer_; }
    const std::string& series_mnemonic() const { return series_mnemonic_; }
    std::vector<SimBytes>& series_payloads() { return series_payloads_; }
    SeriesSentHook& sent_hook() { return sent_hook_; }
    SeriesReceivedHook& received_hook() { return received_hook_; }
    // Applies stop_series_after to the series the engine runs.
    template <typename Series>
    void apply_stop(Series& series) const {
        if (stops_) series.stop_after(stop_after_, stop_code_);
    }

   private:
    SimBytes telegram_;
    std::size_t payload_start_;
    SimSession& session_;
    Plan plan_ = Plan::kNone;
    SimBytes answer_;
    std::string series_mnemonic_;
    std::vector<SimBytes> series_payloads_;
    SeriesSentHook sent_hook_;
    SeriesReceivedHook received_hook_;
    bool stops_ = false;
    std::size_t stop_after_ = 0;
    std::uint8_t stop_code_ = 0;
};

// "T_OK"; "T_ER" with class 1 and the code.
SimBytes sim_ok_telegram();
SimBytes sim_error_telegram(std::uint8_t code);
