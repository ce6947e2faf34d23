// SPDX-License-Identifier: Apache-2.0
// Data series between the control and the PC, from either side. A series is a run of data
// telegrams of one mnemonic (S_FL, S_DR, S_SD, ...): the receiving side acknowledges each
// with T_OK, the sending side closes the run with T_FD, and the receiving side breaks it off
// with T_BD and a code (101 cannot store, 111 stopped by the user). The classes here hold a
// series' state and say what to send; the engine (sim/server.h) sends it and logs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using SimBytes = std::vector<std::uint8_t>;

// The class byte of the control's error telegrams (T_ER, T_BD, X_ER): an error number follows.
constexpr std::uint8_t kCtlErrorClass = 1;

// True when the telegram begins with the four characters of `mnemonic`.
bool sim_has_mnemonic(const std::uint8_t* telegram, std::size_t length, const char* mnemonic);
// True for four printable characters, as a mnemonic stands in a telegram.
bool sim_valid_mnemonic(const std::string& text);

class SimSession;

struct SeriesOutcome {
    enum class End {
        kDone,       // T_FD closed the series
        kBroken,     // the receiving side sent T_BD with `code`
        kRefused,    // the receiving side answered with T_ER and `code`
        kAbandoned,  // another telegram came instead (`code` 0), or a block failed (`code`)
        kNoAnswer,   // the PC sent nothing for the control's series wait
        kStopped,    // the control ended it with T_ER and `code` (SeriesSend/Receive::stop_after)
    };
    End end = End::kDone;
    std::uint16_t code = 0;
    std::size_t telegrams = 0;  // data telegrams that went across
    std::size_t bytes = 0;      // their data bytes
};

// What a topic hears when its series has ended.
using SeriesSentHook = std::function<void(SimSession& session, const SeriesOutcome& outcome)>;
// `data`: the payloads taken, in order; empty unless the series was closed with T_FD.
using SeriesReceivedHook = std::function<void(SimSession& session, const SeriesOutcome& outcome,
                                              const std::vector<SimBytes>& data)>;

// The text of the log's SERIES line: "S_FL sent 3 telegrams (600 bytes), T_FD",
// "S_FL broken off with T_BD 111 after 1 telegram", ...
std::string series_description(const std::string& mnemonic, bool sent,
                               const SeriesOutcome& outcome);

// The control sends the series: the first data telegram (T_FD for an empty series), then one
// for each T_OK of the PC, then T_FD.
class SeriesSend {
   public:
    SeriesSend(std::string mnemonic, std::vector<SimBytes> payloads);

    // Makes the control end the series with T_ER and `code` in place of the next data telegram
    // once `telegrams` data telegrams have gone (0: in place of the first). Set before first().
    void stop_after(std::size_t telegrams, std::uint8_t code);

    // The telegram that opens the series.
    SimBytes first();
    // A telegram of the PC while the series is open. True when it belongs to the series;
    // `next` is then the telegram to send (empty for none). False when it does not: the
    // series is abandoned, and the telegram is the engine's to serve.
    bool take(const std::uint8_t* telegram, std::size_t length, SimBytes& next);
    // A block of the series could not be sent.
    void fail(std::uint16_t code);
    // The PC has been silent too long.
    void give_up();

    bool open() const { return open_; }
    const std::string& mnemonic() const { return mnemonic_; }
    const SeriesOutcome& outcome() const { return outcome_; }

   private:
    // The next data telegram, or T_FD after the last one (T_ER when the control stops here).
    SimBytes next_telegram();

    std::string mnemonic_;
    std::vector<SimBytes> payloads_;
    std::size_t next_ = 0;
    bool stopping_ = false;
    std::size_t stop_after_ = 0;
    std::uint8_t stop_code_ = 0;
    bool open_ = true;
    bool last_was_data_ = false;
    SeriesOutcome outcome_;
};

// The control takes a series that the PC sends.
class SeriesReceive {
   public:
    explicit SeriesReceive(std::string mnemonic);

    // Makes the control refuse the data telegram that follows the first `telegrams` ones with
    // T_ER and `code`, which ends the series and drops what came.
    void stop_after(std::size_t telegrams, std::uint8_t code);

    // True for a data telegram of the series (the log shows its size, not its data).
    bool is_data(const std::uint8_t* telegram, std::size_t length) const;
    // As SeriesSend::take: a data telegram is kept and gets T_OK; T_FD closes the series,
    // T_BD drops what came, T_ER ends it refused; anything else abandons it.
    bool take(const std::uint8_t* telegram, std::size_t length, SimBytes& answer);
    void fail(std::uint16_t code);
    void give_up();

    bool open() const { return open_; }
    const std::string& mnemonic() const { return mnemonic_; }
    const SeriesOutcome& outcome() const { return outcome_; }
    const std::vector<SimBytes>& data() const { return data_; }

   private:
    std::string mnemonic_;
    std::vector<SimBytes> data_;
    bool open_ = true;
    bool stopping_ = false;
    std::size_t stop_after_ = 0;
    std::uint8_t stop_code_ = 0;
    SeriesOutcome outcome_;
};
