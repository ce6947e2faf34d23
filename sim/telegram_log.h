// SPDX-License-Identifier: Apache-2.0
// The simulator's log: one line per telegram in each direction, written as it happens, so that
// tests can assert on what crossed the line. Lines:
//   PC>CTL <mnemonic> <payload hex>     a telegram the control received
//   CTL>PC <mnemonic> <payload hex>     a telegram the control sends (written before sending)
//   FAULT <kind> ...                    an injected fault
//   ERROR <what> <code>                 a block that failed (code as the library numbers it)
//   NOTE <text>                         anything else worth knowing (a wrong line rate)
//   SERIES <text>                       how a data series ended
//   SCRIPT <text>                       the scenario's progress, mismatches and end
// A data telegram of a series shows its size instead of its data: "CTL>PC S_FL 252 bytes".
// The hex field is left out when the payload is empty. Every occurrence of the secret (the
// control's access code) in a telegram is shown as '*' bytes, wherever it stands: a PC whose
// name lost its zero byte on the line sends the code as part of the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class LogDirection { kPcToControl, kControlToPc };

class TelegramLog {
   public:
    TelegramLog() = default;
    ~TelegramLog();
    TelegramLog(const TelegramLog&) = delete;
    TelegramLog& operator=(const TelegramLog&) = delete;

    // Creates (or empties) the log file. Without a call the log writes nothing.
    bool open(const std::string& path, std::string& error);

    // The bytes to mask in every telegram line; empty for none.
    void set_secret(const std::string& secret) { secret_ = secret; }

    void telegram(LogDirection direction, const std::uint8_t* bytes, std::size_t length);
    // A data telegram of a series: its mnemonic and the size of its data.
    void series_telegram(LogDirection direction, const std::uint8_t* bytes, std::size_t length);
    void fault(const std::string& text);
    void error(const std::string& what, unsigned code);
    void note(const std::string& text);
    void series(const std::string& text);
    void script(const std::string& text);

    // A telegram as the log shows it, without the direction: "T_ER 0124", the secret masked.
    std::string describe(const std::uint8_t* bytes, std::size_t length) const;

    // The telegram line as written to the log (without the line end), `secret` masked.
    static std::string format_telegram(LogDirection direction, const std::uint8_t* bytes,
                                       std::size_t length, const std::string& secret = {});

   private:
    void write_line(const std::string& line);
    int fd_ = -1;
    std::string secret_;
};
