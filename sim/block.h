// SPDX-License-Identifier: Apache-2.0
// The control's side of the block procedure: it answers the PC's ENQ and takes a framed block
// (DLE STX, data with DLE doubled, DLE ETX, block check character), acknowledges it and waits
// for EOT; and it sends its own telegrams the same way (ENQ, DLE "0", block, DLE "1", EOT).
// Results are the codes the library uses for the same failures (link/errors.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/faults.h"
#include "sim/line.h"
#include "sim/telegram_log.h"

// The control's waits, those of the library's default connection.
struct BlockTiming {
    int char_wait_ms = 1000;     // for one character
    int ack_wait_ms = 3000;      // for the acknowledgement of a sent block
    int retry_pause_ms = 1000;   // before a repeated attempt
    int block_limit_ms = 10000;  // the time a received block may take
    // For the EOT after an acknowledgement: longer than the PC's acknowledgement wait, so
    // that a PC whose acknowledgement was lost can still ask for it again with ENQ.
    int eot_wait_ms = 4000;
};

// Result when the line was stopped (a signal) in the middle of a block.
constexpr std::uint16_t kBlockStopped = 0xffff;

class BlockLink {
   public:
    BlockLink(SimLine& line, FaultInjector& faults, TelegramLog& log, BlockTiming timing = {});

    // The PC's ENQ has been read: answers it and takes the block into `buffer`. Returns 0 with
    // the telegram's `length`, or 1, 3, 4, 5, 6, 12 or kBlockStopped. A telegram longer than
    // `capacity` is acknowledged, then refused with 5.
    std::uint16_t receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& length);

    // How the control's ENQ stands to the PC's.
    enum class Start {
        // The control asks for the line on its own. An ENQ of the PC in answer crossed the
        // control's: the PC's next character tells whether it gives way (DLE "0") or insists
        // (ENQ); only a PC that insists makes the control give way.
        kOwn,
        // The control's ENQ is its answer to an ENQ of the PC that it has just read (a
        // conflict it makes itself): an ENQ in return means that the PC insists.
        kAnsweringEnq,
    };

    // Sends one telegram. Returns 0, or 1, 4, 8, 10, 11 or kBlockStopped; 9 when the PC
    // insists on sending: the control gives way, and the caller takes the PC's block with
    // receive(), which answers the PC's last ENQ.
    // Errors: 1 no acknowledgement in the third wait; 4 the PC answered the ENQ with DLE "1"
    // or NAK; 8 no DLE "0" for three ENQ; 9 the PC insists; 10 a wrong character in the third
    // acknowledgement wait; 11 three NAK; kBlockStopped the line was stopped.
    std::uint16_t send(const std::uint8_t* telegram, std::size_t length, Start start = Start::kOwn);

   private:
    enum CharResult { kStop = -1, kNothing = 0, kData = 1, kPair = 2 };
    // One character, DLE pairs decoded: kData (a doubled DLE is data), kPair (DLE and the
    // returned character), kNothing after the time-out.
    CharResult get_char(std::uint8_t& c, int timeout_ms);
    void put_pair(std::uint8_t c);
    // The character where a block of the PC starts: a start pair that the fault loses is as
    // if it never came, and the character after it takes its place.
    CharResult get_start_char(std::uint8_t& c);
    // Answers the ENQ of a PC that did not get the DLE "0" (at most twice): 0 when the data
    // follow, or 3, 4, kBlockStopped.
    std::uint16_t answer_repeated_enq();
    // Reads the data up to DLE ETX; false when the block took too long.
    bool read_data(std::uint8_t* buffer, std::size_t capacity, std::size_t& count,
                   std::uint8_t& bcc);
    void wait_for_eot();
    // One character of the acknowledgement wait; a DLE "1" that the fault loses is as if it
    // never came, and the wait goes on for the rest of its time.
    CharResult get_acknowledgement(std::uint8_t& c);

    SimLine& line_;
    FaultInjector& faults_;
    TelegramLog& log_;
    BlockTiming timing_;
};
