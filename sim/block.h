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

    // Sends one telegram. Returns 0, or 1, 4, 8, 10, 11 or kBlockStopped; 9 when the PC
    // answered the ENQ with ENQ: the control gives way, and the caller takes the PC's block
    // with receive().
    std::uint16_t send(const std::uint8_t* telegram, std::size_t length);

   private:
    enum CharResult { kStop = -1, kNothing = 0, kData = 1, kPair = 2 };
    // One character, DLE pairs decoded: kData (a doubled DLE is data), kPair (DLE and the
    // returned character), kNothing after the time-out.
    CharResult get_char(std::uint8_t& c, int timeout_ms);
    void put_pair(std::uint8_t c);
    // Answers the ENQ of a PC that did not get the DLE "0" (at most twice): 0 when the data
    // follow, or 3, 4, kBlockStopped.
    std::uint16_t answer_repeated_enq();
    // Reads the data up to DLE ETX; false when the block took too long.
    bool read_data(std::uint8_t* buffer, std::size_t capacity, std::size_t& count,
                   std::uint8_t& bcc);
    void wait_for_eot();

    SimLine& line_;
    FaultInjector& faults_;
    TelegramLog& log_;
    BlockTiming timing_;
};
