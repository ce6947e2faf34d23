// SPDX-License-Identifier: Apache-2.0
// Plays arbitrary S_SD data into the screen pixel code converters, telegram by telegram, and
// checks them against each other: whatever the codes, the PCX run-length data must stand for
// exactly the bytes of the uncompressed data, and a telegram that one converter refuses the
// other refuses too. Reads past a telegram's data show up under AddressSanitizer, as every
// telegram is handed over in a buffer of its own exact size.
//
// Input: chunks of [kind, length, bytes...], each one telegram's kind byte and pixel code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "remote/img_screen_data.h"
#include "remote/img_stream.h"

namespace {

constexpr std::size_t kOutputLimit = 1 << 24;

std::vector<std::uint8_t> unpack_pcx(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> plain;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] >= 0xC0) {
            if (i + 1 == data.size()) std::abort();  // a run pair cut in half
            plain.insert(plain.end(), data[i] & 0x3F, data[i + 1]);
            ++i;
        } else {
            plain.push_back(data[i]);
        }
    }
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImgMemoryStream pcx(kOutputLimit);
    ImgMemoryStream raw(kOutputLimit);
    img_start_screen_data();
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::uint8_t kind = data[at];
        std::size_t length = data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        std::vector<std::uint8_t> code(data + at, data + at + length);
        at += length;

        auto count = static_cast<std::uint16_t>(code.size());
        int pcx_result = img_pcx_put_screen_data(kind, code.data(), count, pcx);
        int raw_result = img_raw_put_screen_data(kind, code.data(), count, raw);
        if (pcx_result != raw_result) std::abort();
        if (pcx_result == kImgWriteFailed) return 0;
    }
    if (unpack_pcx(pcx.bytes()) != raw.bytes()) std::abort();
    return 0;
}
