// SPDX-License-Identifier: Apache-2.0
// Reception for a serial device that reads a descriptor (a TCP connection): one receiver
// thread that sleeps in poll() on the descriptor and on a wake-up descriptor and hands what
// it reads to the driver's handler, and a wake source (PlatSerialDevice::reception_wake)
// through which a driver thread that waits for bytes reads the descriptor itself, so that a
// reply reaches it without a hand-over between threads. One delivery lock keeps the readers
// in turn and the bursts in order. While a driver thread waits on the descriptor, the
// receiver thread leaves it alone for a while, so that each burst wakes one thread and not
// two. A descriptor that reports a hang-up or a read error, or that the device finds closed,
// ends the thread and tells the handler once: nothing spins on a dead connection, and no
// waiter waits on it.
//
// Thread rules: start and stop come from the device's owner (the driver's foreground); the
// reader's read_in runs with the delivery lock held, on the receiver thread or on a waiting
// driver thread, never on two at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/serial_device.h"

class PlatFdReception;

// What a device does when its descriptor polls readable.
class PlatFdReader {
   public:
    enum class Result { kRead, kNothing, kGone };
    virtual ~PlatFdReader() = default;
    // Reads once what the descriptor holds and hands the data to `reception.deliver`: kRead
    // when something was read, kNothing when nothing was there (another reader took it), kGone
    // when the connection has ended or failed.
    virtual Result read_in(PlatFdReception& reception) = 0;
};

class PlatFdReception {
   public:
    explicit PlatFdReception(PlatFdReader& reader) : reader_(reader) {}
    ~PlatFdReception();
    PlatFdReception(const PlatFdReception&) = delete;
    PlatFdReception& operator=(const PlatFdReception&) = delete;

    // Prepares reception from `fd` (which stays the device's). Returns false when the wake-up
    // descriptor cannot be made (errno says why).
    bool init(int fd);

    // Starts the receiver thread. Returns kPlatSerialOk, or kPlatSerialRefused when no thread
    // can be started.
    int start(PlatRxHandler handler, void* context);
    // Returns once the receiver thread has ended and no handler call runs or will come.
    void stop();

    // Reads the descriptor once on the calling thread (also before reception starts, when
    // what comes only updates the device's state). False once the connection has gone.
    bool read_now();

    // For the reader, with the delivery lock held: hands a burst to the handler (dropped
    // while reception is stopped), and marks the connection gone (the handler is told once).
    void deliver(const std::uint8_t* data, std::size_t count);
    void mark_gone();

    bool gone() const { return gone_.load(); }
    bool receiving() const { return receiving_.load(); }
    PlatWakeSource* wake() { return &line_wake_; }

   private:
    class LineWake final : public PlatWakeSource {
       public:
        explicit LineWake(PlatFdReception& reception) : reception_(reception) {}
        bool ready() override { return false; }  // what came is in the driver's ring
        int wait_fd() override;
        void on_readable() override;

       private:
        PlatFdReception& reception_;
    };

    void receive_loop();
    void note_reader_waiting();
    int receiver_rest_ms();

    PlatFdReader& reader_;
    int fd_ = -1;
    int wake_fd_ = -1;
    std::thread receiver_;
    std::mutex deliver_lock_;
    PlatRxHandler handler_ = nullptr;  // set and cleared under deliver_lock_
    void* context_ = nullptr;
    std::atomic<bool> receiving_{false};
    std::atomic<bool> gone_{false};
    std::atomic<std::uint64_t> reader_waited_ns_{0};
    LineWake line_wake_{*this};
};
