// SPDX-License-Identifier: Apache-2.0
#include "remote/img_screen_data.h"

#include <algorithm>
#include <cstddef>

namespace {

// Turns the control's screen pixel code into PCX or uncompressed image bytes. convert checks the
// kind and the last code before any output, then walk_mono or walk_colour decodes code by code and
// calls the writer given as template argument, whose bytes go through an Output buffer to the
// stream. Unfinished monochrome bytes and the pixel tally live in module variables across calls,
// so img_start_screen_data must run before each dump's first telegram.
enum class CodeKind { Mono, Colour, Unknown };

CodeKind kind_of(std::uint8_t kind) {
    if (kind == kImgKindMono || kind == kImgKindMonoAlike) return CodeKind::Mono;
    if (kind == kImgKindColour || kind == kImgKindColourAlike) return CodeKind::Colour;
    return CodeKind::Unknown;
}

// Monochrome code bytes by their two top bits.
constexpr std::uint8_t kMonoShortRun = 3;
constexpr std::uint8_t kMonoLongRun = 0;
constexpr std::uint8_t kColourTwoBytes = 0x80;
constexpr std::uint8_t kPixelValueBit = 0x20;
constexpr std::uint8_t kLow5Bits = 0x1F;
constexpr unsigned kColourCountShift = 5;
constexpr std::uint16_t kColourLongCountMask = 0x3FF;
constexpr std::uint8_t kColourShortCountMask = 0x3;
constexpr std::uint8_t kColourShortCountZero = 4;  // a one-byte count of 0 means 4

// PCX run-length coding: a byte of kPcxRunMark or more starts a run pair (the mark plus the
// run length, then the byte to repeat), so such a byte is itself written as a run of one.
constexpr std::uint8_t kPcxRunMark = 0xC0;
constexpr std::uint8_t kPcxLongestRun = 63;
constexpr std::uint8_t kPcxSingle = kPcxRunMark + 1;
// A colour one-byte code of more than this many pixels is written as a run pair.
constexpr std::uint8_t kPcxPlainColourLimit = 2;

constexpr unsigned kBitsPerByte = 8;
constexpr std::uint8_t kAllZero = 0x00;
constexpr std::uint8_t kAllOne = 0xFF;

// The bytes length of the code that starts with `first`.
std::size_t code_length(CodeKind kind, std::uint8_t first) {
    if (kind == CodeKind::Mono) return (first >> 6) == kMonoLongRun ? 2 : 1;
    return (first & kColourTwoBytes) ? 2 : 1;
}

// True when the last code does not fit in the data: its second byte lies beyond them.
bool cut_off(CodeKind kind, const std::uint8_t* code, std::uint16_t count) {
    // Jumps from code to code; a missing second byte leaves `at` one past the end. Two two-byte
    // codes in 3 bytes give at = 4 > 3, while no data at all give 0 > 0 and pass.
    std::size_t at = 0;
    while (at < count) at += code_length(kind, code[at]);
    return at > count;
}

// Output gathered per call and handed to the stream in large pieces.
class Output {
   public:
    explicit Output(ImgStream& stream) : stream_(stream) {}

    void byte(std::uint8_t value) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = value;
    }
    void repeat(std::uint8_t value, std::size_t count) {
        while (count > 0 && ok_) {
            if (used_ == sizeof buffer_) flush();
            std::size_t piece = std::min(count, sizeof buffer_ - used_);
            std::fill_n(buffer_ + used_, piece, value);
            used_ += piece;
            count -= piece;
        }
    }
    bool flush() {
        // After a failure nothing more reaches the stream, yet the buffer is still emptied, so
        // byte() can go on storing without running past its end.
        if (used_ > 0 && ok_) ok_ = stream_.put(buffer_, used_);
        used_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }

   private:
    ImgStream& stream_;
    std::uint8_t buffer_[4096];
    std::size_t used_ = 0;
    bool ok_ = true;
};

// A byte being filled with monochrome pixels, from bit 7 down.
struct Pending {
    std::uint8_t byte = 0;
    std::uint8_t bits = 0;
};

// One pending byte per output format, so converting the same dump both ways does not mix their
// bits. The tally is shared by both and would then count each pixel twice.
Pending pcx_pending;
Pending raw_pending;
ImgScreenTally tally;

// Decodes the codes in order and hands each to the writer, until the data end or a write
// fails. The data hold no cut-off code (checked before).
template <typename Writer>
void walk_mono(const std::uint8_t* code, std::uint16_t count, Writer& writer, Output& out) {
    for (std::size_t at = 0; at < count && out.ok();) {
        std::uint8_t first = code[at];
        std::uint8_t value = (first & kPixelValueBit) ? 1 : 0;
        switch (first >> 6) {
            case kMonoShortRun:
                writer.run(value, (first & kLow5Bits) + 1u);
                tally.mono_pixels += (first & kLow5Bits) + 1u;
                at += 1;
                break;
            case kMonoLongRun: {
                // The second byte is there because convert ran cut_off first. The bytes 0x21 0x2B
                // give value 1 and length 1 * 256 + 43 + 1 = 300; the longest run is 8192.
                std::uint32_t length = ((first & kLow5Bits) * 256u + code[at + 1]) + 1u;
                writer.run(value, length);
                tally.mono_pixels += length;
                at += 2;
                break;
            }
            default:
                writer.literal(first);
                tally.mono_pixels += kBitsPerByte;
                at += 1;
                break;
        }
    }
}

template <typename Writer>
void walk_colour(const std::uint8_t* code, std::uint16_t count, Writer& writer, Output& out) {
    for (std::size_t at = 0; at < count && out.ok();) {
        std::uint8_t first = code[at];
        if (first & kColourTwoBytes) {
            auto word = static_cast<std::uint16_t>(first * 256u + code[at + 1]);
            auto colour = static_cast<std::uint8_t>(word & kLow5Bits);
            // The mask drops the two-byte mark, which the shift leaves in bit 10. For 0x8C 0x85
            // the word is 0x8C85: colour 5, count 100. A count of 0 stays 0 here, unlike in the
            // one-byte code.
            std::uint16_t pixels = (word >> kColourCountShift) & kColourLongCountMask;
            writer.long_code(colour, pixels);
            tally.colour_pixels += pixels;
            at += 2;
        } else {
            auto colour = static_cast<std::uint8_t>(first & kLow5Bits);
            std::uint8_t pixels = (first >> kColourCountShift) & kColourShortCountMask;
            // 0x67 is three pixels of colour 7, 0x07 is four of them.
            if (pixels == 0) pixels = kColourShortCountZero;
            writer.short_code(colour, pixels);
            tally.colour_pixels += pixels;
            at += 1;
        }
    }
}

// Adds one pixel bit to `pending`; a finished byte goes to `emit`.
template <typename Emit>
void add_bit(Pending& pending, std::uint8_t value, Emit emit) {
    // Shifting left moves the first pixel up to bit 7 by the time eight are in; `value` must be 0
    // or 1.
    pending.byte = static_cast<std::uint8_t>((pending.byte << 1) | value);
    if (++pending.bits == kBitsPerByte) {
        emit(pending.byte);
        pending = {};
    }
}

class PcxWriter {
   public:
    PcxWriter(Output& out, Pending& pending) : out_(out), pending_(pending) {}

    void run(std::uint8_t value, std::uint32_t length) {
        while (length > 0) {
            // Run pairs hold whole bytes, so they need an empty pending byte; otherwise single
            // bits fill it first. With 3 bits pending, a run of 300 takes 5 bits to finish the
            // byte, then 36 bytes as one pair, and leaves 7 bits pending.
            if (pending_.bits == 0 && length >= kBitsPerByte) {
                // 0xC0 + 63 = 0xFF is the largest mark a byte can hold; a longer run takes another
                // round of the loop.
                auto bytes = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(length / kBitsPerByte, kPcxLongestRun));
                out_.byte(kPcxRunMark + bytes);
                out_.byte(value ? kAllOne : kAllZero);
                length -= kBitsPerByte * bytes;
            } else {
                bit(value);
                --length;
            }
        }
    }
    void literal(std::uint8_t pixels) {
        for (int shift = kBitsPerByte - 1; shift >= 0; --shift) bit((pixels >> shift) & 1);
    }
    void short_code(std::uint8_t colour, std::uint8_t pixels) {
        if (pixels > kPcxPlainColourLimit) {
            out_.byte(kPcxRunMark + pixels);
            out_.byte(colour);
        } else {
            // Plain bytes cannot be taken for run marks here, since a colour number is at most 31.
            out_.repeat(colour, pixels);
        }
    }
    void long_code(std::uint8_t colour, std::uint16_t pixels) {
        // 100 pixels of colour 5 become 0xFF 0x05 (63 pixels) and 0xE5 0x05 (37 pixels). A count
        // of 0 writes nothing.
        while (pixels > kPcxLongestRun) {
            out_.byte(kPcxRunMark + kPcxLongestRun);
            out_.byte(colour);
            pixels -= kPcxLongestRun;
        }
        if (pixels > 0) {
            out_.byte(static_cast<std::uint8_t>(kPcxRunMark + pixels));
            out_.byte(colour);
        }
    }

   private:
    void bit(std::uint8_t value) {
        add_bit(pending_, value, [this](std::uint8_t byte) {
            // 0xF0 goes out as 0xC1 0xF0; alone, a reader would take it for the mark of a run of
            // 48.
            if (byte >= kPcxRunMark) out_.byte(kPcxSingle);
            out_.byte(byte);
        });
    }

    Output& out_;
    Pending& pending_;
};

class RawWriter {
   public:
    RawWriter(Output& out, Pending& pending) : out_(out), pending_(pending) {}

    void run(std::uint8_t value, std::uint32_t length) {
        // Bits first close an open byte, then whole bytes go out at once, then the rest opens a
        // new byte: with 3 bits pending, a run of 20 uses 5, then 8, and leaves 7.
        while (length > 0 && pending_.bits != 0) {
            bit(value);
            --length;
        }
        out_.repeat(value ? kAllOne : kAllZero, length / kBitsPerByte);
        for (length %= kBitsPerByte; length > 0; --length) bit(value);
    }
    void literal(std::uint8_t pixels) {
        if (pending_.bits == 0) {
            out_.byte(pixels);
            return;
        }
        for (int shift = kBitsPerByte - 1; shift >= 0; --shift) bit((pixels >> shift) & 1);
    }
    void short_code(std::uint8_t colour, std::uint8_t pixels) { out_.repeat(colour, pixels); }
    void long_code(std::uint8_t colour, std::uint16_t pixels) { out_.repeat(colour, pixels); }

   private:
    void bit(std::uint8_t value) {
        add_bit(pending_, value, [this](std::uint8_t byte) { out_.byte(byte); });
    }

    Output& out_;
    Pending& pending_;
};

template <typename Writer>
int convert(std::uint8_t kind, const std::uint8_t* code, std::uint16_t count, ImgStream& stream,
            Pending& pending) {
    CodeKind code_kind = kind_of(kind);
    if (code_kind == CodeKind::Unknown) return kImgUnknownKind;
    if (cut_off(code_kind, code, count)) return kImgCodeCutOff;

    Output out(stream);
    Writer writer(out, pending);
    if (code_kind == CodeKind::Mono) {
        walk_mono(code, count, writer, out);
    } else {
        walk_colour(code, count, writer, out);
    }
    // Output lives for this call, so its last bytes must go out here; flush also reports a write
    // that failed earlier. Bits of an unfinished byte stay in `pending` for the next telegram.
    return out.flush() ? kImgConverted : kImgWriteFailed;
}

}  // namespace

void img_start_screen_data() {
    pcx_pending = {};
    raw_pending = {};
    tally = {};
}

int img_pcx_put_screen_data(std::uint8_t kind, const std::uint8_t* code, std::uint16_t count,
                            ImgStream& out) {
    return convert<PcxWriter>(kind, code, count, out, pcx_pending);
}

int img_raw_put_screen_data(std::uint8_t kind, const std::uint8_t* code, std::uint16_t count,
                            ImgStream& out) {
    return convert<RawWriter>(kind, code, count, out, raw_pending);
}

ImgScreenTally img_screen_tally() {
    return tally;
}
