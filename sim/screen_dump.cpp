// SPDX-License-Identifier: Apache-2.0
// Screen dumps: the control's screen, kept as an image file in the root (sim/screen_image.h),
// sent as a series of S_SD telegrams in the control's pixel code (sim/screen_code.h).
//   R_SD selector  the screen as S_SD telegrams, then T_FD; the same screen for every
//                  selector. 41 when the screen file is missing, 43 when it is no screen
//                  image, 50 for a request without its selector byte or with more. Needs a
//                  login.
// The file is read at every request, so a screen can be changed while zemsim runs. With
// --screen-fault the series carries one of the faults a PC must survive.
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/registry.h"
#include "sim/request.h"
#include "sim/screen_code.h"
#include "sim/screen_image.h"

namespace {

constexpr std::size_t kSelectorSize = 1;
constexpr std::uint8_t kUnknownKind = 7;
// The first byte of a two-byte code, without its second byte: a long run of value 0
// (monochrome) or a colour code with bit 7 set.
constexpr std::uint8_t kMonoTwoByteStart = 0x1F;
constexpr std::uint8_t kColourTwoByteStart = 0x80;
// Eight more pixels than the screen has: a short run of 8 black pixels, or colour 0 twice 4.
const SimBytes kMonoExtra = {kSimKindMono, 0xC7};
const SimBytes kColourExtra = {kSimKindColour, 0x00, 0x00};

struct ScreenFault {
    enum class Kind { kNone, kShort, kCut, kUnknownKind, kEarly, kExtra };
    Kind kind = Kind::kNone;
    std::size_t at = 1;  // the telegram it happens in (from 1); for kEarly the last one sent
};

struct FaultName {
    const char* name;
    ScreenFault::Kind kind;
    bool counted;  // takes @N
};
const FaultName kFaultNames[] = {
    {"none", ScreenFault::Kind::kNone, false},  {"short", ScreenFault::Kind::kShort, true},
    {"cut", ScreenFault::Kind::kCut, true},     {"kind", ScreenFault::Kind::kUnknownKind, true},
    {"early", ScreenFault::Kind::kEarly, true}, {"extra", ScreenFault::Kind::kExtra, false},
};

bool parse_fault(const std::string& text, ScreenFault& fault, std::string& error) {
    const std::string::size_type sign = text.find('@');
    const std::string name = text.substr(0, sign);
    for (const FaultName& known : kFaultNames) {
        if (name != known.name) continue;
        fault.kind = known.kind;
        fault.at = 1;
        if (sign == std::string::npos) return true;
        const std::string number = text.substr(sign + 1);
        char* end = nullptr;
        const unsigned long at = std::strtoul(number.c_str(), &end, 10);
        if (known.counted && !number.empty() && number[0] != '-' && *end == '\0' && at >= 1 &&
            at <= 1000000) {
            fault.at = at;
            return true;
        }
        error = known.counted ? "wants a telegram number from 1 after @" : "takes no @N";
        return false;
    }
    error = "wants none, short[@N], cut[@N], kind[@N], early[@N] or extra";
    return false;
}

bool check_fault(const std::string& value, std::string& error) {
    ScreenFault fault;
    return parse_fault(value, fault, error);
}

// A file directly in the root, never a path: the drives stay the control's files.
bool check_screen_name(const std::string& value, std::string& error) {
    if (value.find('/') != std::string::npos || value == "." || value == "..") {
        error = "wants the name of a file in --root, not a path";
        return false;
    }
    return true;
}

bool two_byte_code(std::uint8_t first, bool colour) {
    return colour ? (first & 0x80) != 0 : (first >> 6) == 0;
}

// Makes a piece end inside a two-byte code: the last code loses its second byte, or a
// one-byte last code gives way (in a full piece) to the first byte of a two-byte one.
void cut_last_code(SimBytes& piece, bool colour) {
    std::size_t last = 1;
    for (std::size_t at = 1; at < piece.size(); at += two_byte_code(piece[at], colour) ? 2 : 1) {
        last = at;
    }
    if (last < piece.size() && two_byte_code(piece[last], colour)) {
        piece.resize(last + 1);
        return;
    }
    if (piece.size() == kSimScreenPieceMax + 1) piece.pop_back();
    piece.push_back(colour ? kColourTwoByteStart : kMonoTwoByteStart);
}

// Puts the fault into the series; a telegram number beyond its end leaves it whole.
void apply_fault(const ScreenFault& fault, bool colour, std::vector<SimBytes>& pieces) {
    if (fault.kind == ScreenFault::Kind::kExtra) {
        pieces.push_back(colour ? kColourExtra : kMonoExtra);
        return;
    }
    if (fault.kind == ScreenFault::Kind::kNone || fault.at > pieces.size()) return;
    SimBytes& piece = pieces[fault.at - 1];
    switch (fault.kind) {
        case ScreenFault::Kind::kShort:
            piece.clear();
            break;
        case ScreenFault::Kind::kCut:
            cut_last_code(piece, colour);
            break;
        case ScreenFault::Kind::kUnknownKind:
            piece[0] = kUnknownKind;
            break;
        case ScreenFault::Kind::kEarly:
            pieces.resize(fault.at);
            break;
        default:
            break;
    }
}

void serve_screen_dump(SimRequest& request) {
    if (request.payload_size() != kSelectorSize) return request.answer_error(kCtlBadParameter);
    SimSession& session = request.session();
    std::vector<std::uint8_t> file;
    const std::string host = session.files().root() + "/" + session.setting("--screen");
    if (session.files().read_file(host, file, kCtlScreenWrong) != 0) {
        return request.answer_error(kCtlScreenWrong);
    }
    SimScreen screen;
    std::string error;
    if (!sim_read_screen(file, screen, error)) return request.answer_error(kCtlDisplayFailed);

    const auto piece = static_cast<std::size_t>(session.setting_number("--screen-piece"));
    std::vector<SimBytes> pieces = sim_screen_pieces(screen, piece);
    ScreenFault fault;
    parse_fault(session.setting("--screen-fault"), fault, error);  // checked when parsed
    apply_fault(fault, screen.colour, pieces);
    request.answer_series("S_SD", std::move(pieces));
}

const SimRegistration kScreenDump{SimHandler{"R_SD", SimAccess::kLoggedIn, &serve_screen_dump}};
const SimRegistration kScreenFile{SimTopicOption{"--screen", "FILE",
                                                 "the screen: a PBM or PGM image file in --root", 1,
                                                 0, "screen.pnm", &check_screen_name}};
const SimRegistration kScreenPiece{SimTopicOption{"--screen-piece", "N",
                                                  "pixel code bytes per S_SD the control sends", 1,
                                                  static_cast<long>(kSimScreenPieceMax), "251"}};
const SimRegistration kScreenFault{SimTopicOption{
    "--screen-fault", "FAULT", "a fault in the screen dump: short@N, cut@N, kind@N, early@N, extra",
    1, 0, "none", &check_fault}};

}  // namespace
