// SPDX-License-Identifier: Apache-2.0
// Uses the installed library as another program would. A remote operation on a port that was
// never opened fails with the link's "Interface not ready", its text from the library's table;
// the PNG writer makes a small monochrome picture into a PNG image of that size. Exit code 0
// only when both are what the library promises.
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/errors.h"
#include "png/img_png.h"
#include "remote/access.h"
#include "remote/img_headers.h"
#include "zem_version.h"

namespace {

bool login_fails_without_a_connection() {
    std::uint16_t result = cmd_login("FILESYS");
    const char* text = link_error_message(result);
    std::printf("cmd_login without a connection: %u (%s)\n", result, text ? text : "?");
    return result == kLinkNotReady && text && std::strcmp(text, "Interface not ready") == 0;
}

std::uint32_t big_endian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// 16 x 2 pixels, one bit each, in stripes: the PNG must begin with its signature and an IHDR
// of that size at one bit a pixel.
bool png_of_a_small_picture() {
    ScreenPicture picture;
    picture.width = 16;
    picture.height = 2;
    picture.x_numerator = picture.y_numerator = 100;
    const std::uint8_t raw[] = {0xAA, 0xAA, 0x55, 0x55};
    ImgMemoryStream out(1 << 16);
    int result = img_png_put_image(picture, raw, sizeof raw, out);
    const std::vector<std::uint8_t>& png = out.bytes();
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool ok = result == kImgWritten && png.size() > 33 &&
              std::memcmp(png.data(), kSignature, sizeof kSignature) == 0 &&
              std::memcmp(png.data() + 12, "IHDR", 4) == 0 && big_endian(png.data() + 16) == 16 &&
              big_endian(png.data() + 20) == 2 && png[24] == 1;
    std::printf("img_png_put_image: %d, %zu bytes\n", result, png.size());
    return ok;
}

}  // namespace

int main() {
    std::printf("zem library %s\n", ZEM_VERSION);
    bool login_ok = login_fails_without_a_connection();
    bool png_ok = png_of_a_small_picture();
    return login_ok && png_ok ? 0 : 1;
}
