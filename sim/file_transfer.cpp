// SPDX-License-Identifier: Apache-2.0
// The control's side of the file transfers, and the scenario steps for its own.
//   R_FL name [type]
//        the file as a series of S_FL telegrams of --file-piece data bytes (an empty S_FL after
//        every --file-empty data telegrams), then T_FD. Without a type, or with type 0, as
//        text: each line end of the stored file (LF or CR LF) goes as a zero byte, a last line
//        without one goes without, and a Ctrl-Z ends the text. Types 1 and 2: the bytes as
//        stored. 31 / 32 for the name (sim/files.h); 33 when the file cannot be read; 50 for
//        another type or bytes after it.
//   C_FL name [type]
//        T_OK, then the PC's S_FL series. On T_FD the file is stored (text: each zero byte
//        ends a line, stored as LF), written beside the old one and renamed into place; T_BD
//        drops it. 31 / 32 for the name; 34 for an existing file with --file-replace 0; 37 for
//        a protected file or a directory of that name; 50 as for R_FL.
//   --file-refuse-after N makes the control end either series with T_ER --file-refuse-code
//        once N data telegrams have gone across.
// Both requests need a login.
//
// Scenario steps for the control's own requests to the PC:
//   request-file NAME FILE [TYPE]   sends R_FL NAME (with TYPE when given), takes the PC's
//                                   S_FL series into FILE
//   push-file NAME FILE [PIECE]     sends C_FL NAME, expects T_OK, sends FILE's bytes as S_FL
//                                   telegrams of PIECE bytes, then T_FD
#include <algorithm>

#include "link/errors.h"
#include "sim/registry.h"
#include "sim/request.h"
#include "sim/script.h"

namespace {

constexpr char kData[] = "S_FL";
constexpr std::uint8_t kTextType = 0;
constexpr std::uint8_t kCtrlZ = 0x1A;

constexpr char kPieceOption[] = "--file-piece";
constexpr char kEmptyOption[] = "--file-empty";
constexpr char kReplaceOption[] = "--file-replace";
constexpr char kRefuseAfterOption[] = "--file-refuse-after";
constexpr char kRefuseCodeOption[] = "--file-refuse-code";

// A request's name and whether it asks for text. False, with the request answered by the
// error, when the payload is not a name, its zero byte and at most a type of 0, 1 or 2.
bool take_name(SimRequest& request, std::string& name, bool& text) {
    std::size_t next = 0;
    if (!request.text_at(0, name, next)) {
        request.answer_error(static_cast<std::uint8_t>(kCtlBadFileName));
        return false;
    }
    text = true;
    if (next == request.payload_size()) return true;
    const std::uint8_t type = request.payload()[next];
    if (next + 1 != request.payload_size() || type > 2) {
        request.answer_error(kCtlBadParameter);
        return false;
    }
    text = type == kTextType;
    return true;
}

// A stored text as the control sends it: every LF or CR LF line end as a zero byte; a Ctrl-Z
// ends the text.
SimBytes text_to_line(const SimBytes& stored) {
    SimBytes out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::uint8_t c = stored[i];
        if (c == kCtrlZ) break;
        if (c == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') continue;
        out.push_back(c == '\n' ? 0 : c);
    }
    return out;
}

// Text from the line as the control stores it: each zero byte ends a line with LF.
SimBytes line_to_text(SimBytes data) {
    std::replace(data.begin(), data.end(), std::uint8_t{0}, std::uint8_t{'\n'});
    return data;
}

std::vector<SimBytes> cut_in_pieces(const SimBytes& data, const SimSession& session) {
    const auto piece = static_cast<std::size_t>(session.setting_number(kPieceOption));
    const auto empty_every = static_cast<std::size_t>(session.setting_number(kEmptyOption));
    std::vector<SimBytes> pieces;
    std::size_t count = 0;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t end = std::min(at + piece, data.size());
        pieces.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(end));
        if (empty_every != 0 && ++count % empty_every == 0) pieces.emplace_back();
    }
    return pieces;
}

void apply_refusal(SimRequest& request) {
    const long after = request.session().setting_number(kRefuseAfterOption);
    if (after < 0) return;
    request.stop_series_after(
        static_cast<std::size_t>(after),
        static_cast<std::uint8_t>(request.session().setting_number(kRefuseCodeOption)));
}

void serve_fetch(SimRequest& request) {
    std::string name;
    bool text = true;
    if (!take_name(request, name, text)) return;
    ControlFiles& files = request.session().files();
    std::string host;
    SimBytes stored;
    std::uint16_t found = files.find_file(name, host);
    if (found == kLinkOk) found = files.read_file(host, stored, kCtlCannotOpen);
    if (found != kLinkOk) return request.answer_error(static_cast<std::uint8_t>(found));
    request.answer_series(kData,
                          cut_in_pieces(text ? text_to_line(stored) : stored, request.session()));
    apply_refusal(request);
}

void serve_store(SimRequest& request) {
    std::string name;
    bool text = true;
    if (!take_name(request, name, text)) return;
    ControlFiles& files = request.session().files();
    std::string host;
    bool exists = false;
    std::uint16_t found = files.find_new_entry(name, host, exists);
    if (found != kLinkOk) return request.answer_error(static_cast<std::uint8_t>(found));
    if (exists && request.session().setting_number(kReplaceOption) == 0) {
        return request.answer_error(kCtlExists);
    }
    std::string file;
    if (exists && (files.find_file(name, file) != kLinkOk || files.is_protected(host))) {
        return request.answer_error(kCtlCannotCreate);  // a directory, or write-protected
    }
    request.receive_series(kData, [host, text](SimSession& session, const SeriesOutcome& outcome,
                                               const std::vector<SimBytes>& data) {
        if (outcome.end != SeriesOutcome::End::kDone) return;  // nothing is kept
        SimBytes all;
        for (const SimBytes& d : data) all.insert(all.end(), d.begin(), d.end());
        session.files().write_file(host, text ? line_to_text(std::move(all)) : all,
                                   kCtlCannotCreate);
    });
    apply_refusal(request);
}

// request-file NAME FILE [TYPE]
bool expand_request(const std::vector<std::string>& words, std::vector<std::string>& lines,
                    std::string& error) {
    if (words.size() != 2 && words.size() != 3) {
        error = "a NAME, a FILE and optionally a TYPE";
        return false;
    }
    std::string send = "send R_FL " + sim_script_quote(words[0]);
    if (words.size() == 3) send += " " + words[2];
    lines = {send, "expect S_FL* " + words[1]};
    return true;
}

// push-file NAME FILE [PIECE]
bool expand_push(const std::vector<std::string>& words, std::vector<std::string>& lines,
                 std::string& error) {
    if (words.size() != 2 && words.size() != 3) {
        error = "a NAME, a FILE and optionally a PIECE";
        return false;
    }
    std::string send = "send S_FL* " + words[1];
    if (words.size() == 3) send += " " + words[2];
    lines = {"send C_FL " + sim_script_quote(words[0]), "expect T_OK", send};
    return true;
}

const SimRegistration kFetch{SimHandler{"R_FL", SimAccess::kLoggedIn, &serve_fetch}};
const SimRegistration kStore{SimHandler{"C_FL", SimAccess::kLoggedIn, &serve_store}};
const SimRegistration kPiece{
    SimTopicOption{kPieceOption, "N", "data bytes per S_FL the control sends", 1, 252, "252"}};
const SimRegistration kEmpty{SimTopicOption{
    kEmptyOption, "N", "an empty S_FL after every N the control sends (0: none)", 0, 1000, "0"}};
const SimRegistration kReplace{SimTopicOption{
    kReplaceOption, "0|1", "0 refuses a C_FL for an existing file with 34", 0, 1, "1"}};
const SimRegistration kRefuseAfter{SimTopicOption{
    kRefuseAfterOption, "N", "end each S_FL series with T_ER after N data telegrams (-1: never)",
    -1, 1000000, "-1"}};
const SimRegistration kRefuseCode{SimTopicOption{
    kRefuseCodeOption, "CODE", "the code of --file-refuse-after's T_ER", 1, 255, "53"}};
const SimRegistration kRequestStep{
    SimScriptStepKind{"request-file", "request-file NAME FILE [TYPE]", &expand_request}};
const SimRegistration kPushStep{
    SimScriptStepKind{"push-file", "push-file NAME FILE [PIECE]", &expand_push}};

}  // namespace
