// SPDX-License-Identifier: Apache-2.0
// Screen dump conversion against the line: how long the PC takes to convert a whole screen's
// pixel code into PCX data and into uncompressed data, and to encode the picture as PNG,
// compared with the time the same dump needs on the line at 115200 baud (the fastest rate).
// A ratio far above 1 means the PC never holds up the control between two telegrams.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "png/img_png.h"
#include "remote/img_screen_data.h"
#include "remote/img_stream.h"
#include "testkit/screen_dump_code.h"

namespace {

constexpr double kLineBaud = 115200;
constexpr double kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Bytes on the line for a series: each S_SD as a block (ENQ, DLE "0", DLE STX, the telegram
// with DLE doubled, DLE ETX, BCC, DLE "1", EOT) and the PC's T_OK after it.
double line_seconds(const std::vector<Bytes>& telegrams) {
    const double ok_exchange = 1 + 2 + 2 + 4 + 3 + 2 + 1;
    double bytes = 0;
    for (const Bytes& t : telegrams) {
        double doubled = 0;
        for (std::uint8_t b : t) doubled += b == 0x10 ? 1 : 0;
        bytes += 1 + 2 + 2 + static_cast<double>(t.size()) + doubled + 3 + 2 + 1 + ok_exchange;
    }
    return bytes * kBitsPerByte / kLineBaud;
}

// Seconds a conversion of the whole series takes, the best of `rounds`.
template <typename Convert>
double convert_seconds(const std::vector<Bytes>& telegrams, Convert convert, int rounds) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        ImgMemoryStream out(1 << 24);
        img_start_screen_data();
        double start = wall_seconds();
        for (const Bytes& t : telegrams) {
            convert(t[4], t.data() + 5, static_cast<std::uint16_t>(t.size() - 5), out);
        }
        best = std::min(best, wall_seconds() - start);
    }
    return best;
}

void report(const char* what, bool colour) {
    TestPicture picture = make_picture(colour, 640, 490, 1);
    std::vector<Bytes> telegrams = screen_telegrams(encode_picture(picture, 1), colour, 1);
    double line = line_seconds(telegrams);
    double pcx = convert_seconds(telegrams, img_pcx_put_screen_data, 20);
    double raw = convert_seconds(telegrams, img_raw_put_screen_data, 20);

    ScreenPicture description;
    description.colour = colour;
    description.width = 640;
    description.height = 490;
    description.x_numerator = description.y_numerator = 100;
    Bytes pixels = packed_pixels(picture);
    double png = 1e9;
    for (int r = 0; r < 5; ++r) {
        ImgMemoryStream out(1 << 24);
        double start = wall_seconds();
        img_png_put_image(description, pixels.data(), pixels.size(), out);
        png = std::min(png, wall_seconds() - start);
    }
    std::printf("%s: %zu telegrams, %.2f s on the line at 115200 baud\n", what, telegrams.size(),
                line);
    std::printf("  PCX conversion %.2f ms: line time / conversion = %.0f\n", pcx * 1e3, line / pcx);
    std::printf("  raw conversion %.2f ms: line time / conversion = %.0f\n", raw * 1e3, line / raw);
    std::printf("  PNG encoding   %.2f ms: line time / encoding   = %.0f\n", png * 1e3, line / png);
}

}  // namespace

int main() {
    report("monochrome 640x490", false);
    report("colour 640x490", true);
    return 0;
}
