// SPDX-License-Identifier: Apache-2.0
// Plays arbitrary bytes of a peer into the receiving entries of the link layer: block
// reception (both forms), a whole transaction, and the reception of a request of the
// control. Runs on the in-memory device under the virtual clock, so every time-out costs no
// real time and a run is repeatable.
//
// Input: one header byte, then chunks of [delay, length, bytes...]. A delay below 0x80 sends
// the chunk that many ticks after the chunk before; from 0x80 on, the chunk waits for the
// PC's next write and goes (delay - 0x80) ticks after it. When the chunks are used up, or
// after an hour of virtual time (a chunk may wait for a write that never comes), a key is
// pressed: the only thing that ends a reply wait that gets no byte.
//
// Header: bits 0-1 the entry (receive, accept, transact, request), bit 2 the conflict mode,
// bits 3-7 a cut of the receiving capacity (0 is the full 256 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"

namespace {

struct Chunk {
    bool after_write;
    std::uint8_t delay;
    std::vector<std::uint8_t> bytes;
};

std::vector<Chunk> parse_chunks(const std::uint8_t* data, std::size_t size) {
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::uint8_t delay = data[at];
        std::size_t length = data[at + 1];
        at += 2;
        length = length < size - at ? length : size - at;
        chunks.push_back({(delay & 0x80) != 0, static_cast<std::uint8_t>(delay & 0x7F),
                          std::vector<std::uint8_t>(data + at, data + at + length)});
        at += length;
    }
    return chunks;
}

// The far end: sends the chunks in turn, each after its delay or after the PC's next write.
class FuzzPeer {
   public:
    static constexpr std::uint32_t kLastKeyTicks = 18 * 3600;

    FuzzPeer(VirtualClock& clock, FakeKeyboard& keys, MemorySerialDevice& device,
             std::vector<Chunk> chunks)
        : clock_(clock), keys_(keys), device_(device), chunks_(std::move(chunks)) {
        device_.on_write = [this](MemorySerialDevice&, const std::uint8_t*, std::size_t) {
            if (armed_) {
                armed_ = false;
                send_after(chunks_[next_].delay);
            }
        };
        clock_.schedule_after_ticks(kLastKeyTicks, [this] { keys_.press('k'); });
        arm_next();
    }
    ~FuzzPeer() { device_.on_write = nullptr; }

   private:
    void arm_next() {
        if (next_ >= chunks_.size()) {
            keys_.press('k');
            return;
        }
        if (chunks_[next_].after_write) {
            armed_ = true;
        } else {
            send_after(chunks_[next_].delay);
        }
    }

    void send_after(std::uint8_t delay) {
        clock_.schedule_after_ticks(delay, [this] {
            const Chunk& chunk = chunks_[next_];
            if (!chunk.bytes.empty()) device_.inject(chunk.bytes.data(), chunk.bytes.size());
            ++next_;
            arm_next();
        });
    }

    VirtualClock& clock_;
    FakeKeyboard& keys_;
    MemorySerialDevice& device_;
    std::vector<Chunk> chunks_;
    std::size_t next_ = 0;
    bool armed_ = false;
};

void require(bool condition) {
    if (!condition) std::abort();
}

bool one_of(std::uint16_t result, std::initializer_list<std::uint16_t> allowed) {
    for (std::uint16_t code : allowed) {
        if (result == code) return true;
    }
    return false;
}

// Buffers of exactly their capacity on the heap, so that AddressSanitizer sees any write
// past them.
void run_block_entry(bool conflict_form, std::uint16_t capacity) {
    auto buffer = std::make_unique<std::uint8_t[]>(capacity ? capacity : 1);
    std::uint16_t length = capacity;
    std::uint16_t result = conflict_form ? link_accept_block(buffer.get(), length)
                                         : link_receive_block(buffer.get(), length);
    if (conflict_form) {
        require(one_of(result, {0, 1, 3, 4, 5, 6, 12, 16}));
    } else {
        require(one_of(result, {0, 1, 2, 3, 4, 5, 6, 12, 16}));
    }
    require(length <= capacity);
}

void run_transaction(std::uint16_t capacity) {
    auto reply = std::make_unique<std::uint8_t[]>(capacity < 4 ? 4 : capacity);
    std::memcpy(reply.get(), "T_OK", 4);
    std::uint16_t length = capacity;
    const std::uint8_t request[] = {'R', '_', 'S', 'T'};
    std::uint16_t result = link_transact(request, sizeof request, reply.get(), length);
    require(result <= 255);
    require(length <= capacity);
    require(std::memchr(link_error_text, 0, kLinkErrorTextSize) != nullptr);
    require(link_msg_text[kLinkMsgTextSize - 1] == 0);
}

void run_request() {
    auto buffer = std::make_unique<std::uint8_t[]>(kLinkBufferSize);
    std::uint16_t id = 0;
    std::uint16_t length = 0;
    std::uint16_t result = link_receive_request(buffer.get(), id, length);
    require(one_of(result, {0, 1, 2, 3, 4, 5, 6, 12, 16, 19, 22}));
    require(length <= kLinkBufferSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t header = data[0];

    ScopedVirtualClock clock;
    ScopedFakeKeyboard keys;
    MemorySerialDevice device;
    plat_serial_install(0, &device);
    std::int32_t baud = 9600;
    if (link_open("COM1", 0, baud, 'N') != kLinkOk) std::abort();
    link_params.conflict_mode = (header >> 2) & 1;
    std::uint8_t td_target[16] = {};
    std::uint16_t td_length = 0;
    link_td_target = td_target;
    link_td_length = &td_length;
    link_td_capacity = sizeof td_target;

    std::uint16_t cut = header >> 3;
    std::uint16_t capacity = static_cast<std::uint16_t>(kLinkBufferSize - cut * 8);
    {
        FuzzPeer peer(*clock, *keys, device, parse_chunks(data + 1, size - 1));
        switch (header & 3) {
            case 0:
                run_block_entry(false, capacity);
                break;
            case 1:
                run_block_entry(true, capacity);
                break;
            case 2:
                run_transaction(capacity);
                break;
            default:
                run_request();
                break;
        }
        require(td_length <= sizeof td_target);
    }
    link_td_target = nullptr;
    link_td_length = nullptr;
    link_td_capacity = 0;
    link_close();
    plat_serial_install(0, nullptr);
    return 0;
}
