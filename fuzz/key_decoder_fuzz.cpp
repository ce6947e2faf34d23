// SPDX-License-Identifier: Apache-2.0
// Plays arbitrary terminal input into the key decoder: every key it gives is a character
// (1 to 255) or 256 + a PC scan code, at most two come from one byte, and a pause always
// brings it back out of any sequence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace {

constexpr int kHighestKey = kPlatKeyBase + 0xFF;

void check(int count, const int* keys) {
    if (count < 0 || count > kPlatKeysPerByte) std::abort();
    for (int i = 0; i < count; ++i) {
        if (keys[i] <= 0 || keys[i] > kHighestKey) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    PlatKeyDecoder decoder;
    decoder.erase = (data[0] & 1) ? 0x08 : 0x7F;
    int keys[kPlatKeysPerByte];
    for (std::size_t i = 1; i < size; ++i) {
        // A byte of 0xFF now and then stands for a pause between two reads.
        if (data[i] == 0xFF && (i & 1)) {
            check(plat_key_timeout(decoder, keys), keys);
            if (plat_key_pending(decoder)) std::abort();
            continue;
        }
        check(plat_key_feed(decoder, data[i], keys), keys);
    }
    check(plat_key_timeout(decoder, keys), keys);
    if (plat_key_pending(decoder)) std::abort();
    return 0;
}
