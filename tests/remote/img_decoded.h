// SPDX-License-Identifier: Apache-2.0
// Image files read back by independent decoders: the netpbm converters (pcxtoppm, tifftopnm,
// pngtopnm) turn a file into a PNM image, which is read here into RGB pixels; tiffinfo's
// report is kept too. The programs are run without a shell.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "remote/img_headers.h"

struct ProgramRun {
    int status = -1;  // exit code, or -1 when it did not run or end normally
    std::string out;
    std::string err;
};

inline std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `argv` with standard output and error into files beside `scratch` and reads them back.
inline ProgramRun run_program(const std::vector<std::string>& argv, const std::string& scratch) {
    ProgramRun run;
    const std::string out_path = scratch + ".out";
    const std::string err_path = scratch + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.out = read_whole(out_path);
    run.err = read_whole(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return run;
}

// A decoded image: width x height pixels of red, green, blue, each scaled to 0..255 (exact
// for the test colours, whose 16-bit components are a byte repeated).
struct DecodedImage {
    bool ok = false;
    std::string error;
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel
};

// Reads PBM (P4), PGM (P5) or PPM (P6) data.
inline DecodedImage read_pnm(const std::string& data) {
    DecodedImage image;
    std::istringstream in(data);
    std::string magic;
    unsigned maxval = 1;
    in >> magic >> image.width >> image.height;
    if (magic != "P4") in >> maxval;
    in.get();  // the one white-space byte before the raster
    if (!in || (magic != "P4" && magic != "P5" && magic != "P6") || maxval == 0 || maxval > 65535) {
        image.error = "not a PNM image: " + data.substr(0, 20);
        return image;
    }
    const std::size_t pixels = std::size_t{image.width} * image.height;
    std::string raster((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(raster[i]); };
    const std::size_t sample_size = maxval > 255 ? 2 : 1;
    auto sample = [&](std::size_t index) {
        unsigned v = sample_size == 2 ? byte(2 * index) * 256u + byte(2 * index + 1) : byte(index);
        return static_cast<std::uint8_t>((v * 255u + maxval / 2) / maxval);
    };
    image.rgb.resize(3 * pixels);
    if (magic == "P4") {
        const std::size_t row_bytes = (image.width + 7) / 8;
        if (raster.size() < row_bytes * image.height) return image.error = "short raster", image;
        for (unsigned y = 0; y < image.height; ++y) {
            for (unsigned x = 0; x < image.width; ++x) {
                bool black = byte(y * row_bytes + x / 8) & (0x80 >> (x % 8));
                std::size_t at = 3 * (std::size_t{y} * image.width + x);
                image.rgb[at] = image.rgb[at + 1] = image.rgb[at + 2] = black ? 0 : 255;
            }
        }
    } else {
        const std::size_t channels = magic == "P6" ? 3 : 1;
        if (raster.size() < pixels * channels * sample_size) {
            return image.error = "short raster", image;
        }
        for (std::size_t i = 0; i < pixels; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                image.rgb[3 * i + c] = sample(channels == 3 ? 3 * i + c : i);
            }
        }
    }
    image.ok = true;
    return image;
}

// Decodes `path` with `decoder` (pcxtoppm, tifftopnm, pngtopnm).
inline DecodedImage decode_image(const std::string& decoder, const std::string& path) {
    ProgramRun run = run_program({decoder, path}, path + "." + decoder);
    if (run.status != 0) {
        DecodedImage failed;
        failed.error = decoder + " exit " + std::to_string(run.status) + ": " + run.err;
        return failed;
    }
    DecodedImage image = read_pnm(run.out);
    // Anything but the note of the kind of PNM written counts as a complaint.
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        bool note = line.rfind(decoder + ": writing P", 0) == 0 && line.size() > 6 &&
                    line.compare(line.size() - 5, 5, " file") == 0;
        if (!note) image.error += decoder + " said: " + line + "\n";
    }
    return image;
}

// Colours for test pictures: each 16-bit component is a byte repeated, so the PCX palette's
// high bytes and the TIFF colour map's 16-bit values give the same 8-bit colour.
struct TestScreenColours {
    ScreenColours first, second;
    TestScreenColours() {
        for (std::size_t i = 0; i < kImgColoursPerTable; ++i) {
            first.entry[i] = colour(i);
            second.entry[i] = colour(kImgColoursPerTable + i);
        }
    }
    static ScreenColour colour(std::size_t c) {
        auto wide = [](std::size_t byte) {
            return static_cast<std::uint16_t>((byte & 0xFF) * 257);
        };
        return {wide(c * 8), wide(255 - c * 8), wide(c * 37 + 11)};
    }
};

// The RGB pixels a decoder should give for a test picture: monochrome 1 white, 0 black;
// colour numbers through the test colours.
inline std::vector<std::uint8_t> expected_rgb(bool colour,
                                              const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(3 * pixels.size());
    for (std::uint8_t p : pixels) {
        if (colour) {
            ScreenColour c = TestScreenColours::colour(p);
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c.red >> 8),
                                   static_cast<std::uint8_t>(c.green >> 8),
                                   static_cast<std::uint8_t>(c.blue >> 8)});
        } else {
            std::uint8_t v = p ? 255 : 0;
            rgb.insert(rgb.end(), {v, v, v});
        }
    }
    return rgb;
}

// The first pixel at which two RGB rasters differ, as text, or "" when they are equal.
inline std::string first_difference(const std::vector<std::uint8_t>& got,
                                    const std::vector<std::uint8_t>& want, unsigned width) {
    if (got.size() != want.size()) {
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    }
    for (std::size_t i = 0; i < got.size(); i += 3) {
        if (got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2]) {
            std::size_t pixel = i / 3;
            return "pixel x " + std::to_string(pixel % width) + " y " +
                   std::to_string(pixel / width);
        }
    }
    return "";
}
