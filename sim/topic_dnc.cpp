// SPDX-License-Identifier: Apache-2.0
// The control's side of an NC program fed line by line (DNC). The control takes the lines into
// a buffer of --dnc-buffer lines. Once the buffer is full it refuses the next line with 110
// ("DNC buffer full"); the machine then works the buffer off, and --dnc-drain-ms later the
// buffer is empty again and the control reports with M_DR, on its own, that it is ready.
//   C_NC name   a new program: the feed starts (with empty buffer), T_OK; 50 without the
//               name's zero byte, 31 for an empty name
//   C_NC        goes on after M_DR or after T_WT, T_OK; 46 without a feed
//   S_NC line   the next line: T_OK, and the line goes to the --dnc-capture file; 110 with a
//               full buffer; 46 without a feed or while held by T_WT; 105 once the program
//               has ended (--dnc-end-after lines); 111 when the control breaks the
//               transmission off (after --dnc-break-after lines), which ends the feed; 50
//               for a line that is not one text with its zero byte
//   T_WT        holds the feed until the next bare C_NC (no answer)
//   C_CN        cancels the feed, T_OK
//   T_FD, T_BD  the PC has ended the feed, or broken it off (no answer)
// All of them need a login. --dnc-slow-line N makes the control answer the line that would be
// its Nth of the program --dnc-slow-ms late (a control busy elsewhere), and --dnc-state FILE
// holds the feed's state after each of these telegrams ("none", "on", "held", "ended"), for a
// test that looks at what a stop left behind.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "link/errors.h"
#include "sim/registry.h"
#include "sim/request.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kBufferOption[] = "--dnc-buffer";
constexpr char kDrainOption[] = "--dnc-drain-ms";
constexpr char kCaptureOption[] = "--dnc-capture";
constexpr char kEndOption[] = "--dnc-end-after";
constexpr char kBreakOption[] = "--dnc-break-after";
constexpr char kSlowLineOption[] = "--dnc-slow-line";
constexpr char kSlowOption[] = "--dnc-slow-ms";
constexpr char kStateOption[] = "--dnc-state";

enum class Feed {
    kNone,   // no program announced, or its feed is over
    kOn,     // taking lines
    kHeld,   // told to wait by the PC
    kEnded,  // the program's end was reached: further lines are refused with 105
};

struct Dnc {
    Feed feed = Feed::kNone;
    long buffered = 0;  // lines in the buffer
    long accepted = 0;  // lines taken since the program was announced
    bool owes_ready = false;
    Clock::time_point drained_at{};  // when the machine has worked the full buffer off
    std::FILE* capture = nullptr;    // opened (emptied) at the first announced program
};

Dnc dnc;

const char* feed_name(Feed feed) {
    switch (feed) {
        case Feed::kNone:
            return "none";
        case Feed::kOn:
            return "on";
        case Feed::kHeld:
            return "held";
        case Feed::kEnded:
            return "ended";
    }
    return "none";
}

// The feed's state into the --dnc-state file, written whole each time.
void note_state(SimSession& session) {
    const std::string& path = session.setting(kStateOption);
    if (path.empty()) return;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fprintf(file, "%s\n", feed_name(dnc.feed));
    std::fclose(file);
}

// The machine works a full buffer off in one go; until then the buffer stays full.
void run_machine() {
    if (dnc.owes_ready && Clock::now() >= dnc.drained_at) {
        dnc.buffered = 0;
        dnc.owes_ready = false;
    }
}

void open_capture(SimSession& session) {
    if (dnc.capture != nullptr) return;
    const std::string& path = session.setting(kCaptureOption);
    if (!path.empty()) dnc.capture = std::fopen(path.c_str(), "wb");
}

void capture_line(const SimBytes& line) {
    if (dnc.capture == nullptr) return;
    if (!line.empty()) std::fwrite(line.data(), 1, line.size(), dnc.capture);
    std::fputc('\n', dnc.capture);
    std::fflush(dnc.capture);  // the capture is read while the control runs
}

// A full buffer: the line is refused, and the control owes the PC an M_DR once it has room.
void refuse_for_full_buffer(SimRequest& request) {
    if (!dnc.owes_ready) {
        const long drain_ms = request.session().setting_number(kDrainOption);
        dnc.owes_ready = true;
        dnc.drained_at = Clock::now() + std::chrono::milliseconds(drain_ms);
        request.session().send_when_idle({'M', '_', 'D', 'R'}, static_cast<int>(drain_ms));
    }
    request.answer_error(kPcDncBufferFull);
}

void serve_announce(SimRequest& request) {
    if (request.payload_size() > 0) {
        std::string name;
        std::size_t next = 0;
        if (!request.text_at(0, name, next) || next != request.payload_size()) {
            return request.answer_error(kCtlBadParameter);
        }
        if (name.empty()) return request.answer_error(static_cast<std::uint8_t>(kCtlBadFileName));
        open_capture(request.session());
        // A new program: the buffer starts empty.
        dnc.feed = Feed::kOn;
        dnc.buffered = 0;
        dnc.accepted = 0;
        dnc.owes_ready = false;
        return request.answer_ok();
    }
    // Goes on after the control reported ready, or after a wait the PC asked for.
    if (dnc.feed != Feed::kOn && dnc.feed != Feed::kHeld)
        return request.answer_error(kCtlWrongDncState);
    dnc.feed = Feed::kOn;
    request.answer_ok();
}

void serve_line(SimRequest& request) {
    const SimBytes& telegram = request.telegram();
    std::string line;
    std::size_t next = 0;
    if (!request.text_at(0, line, next) || next != request.payload_size()) {
        return request.answer_error(kCtlBadParameter);
    }
    if (dnc.feed == Feed::kEnded) return request.answer_error(kPcProgramEnd);
    if (dnc.feed != Feed::kOn) return request.answer_error(kCtlWrongDncState);
    const long end_after = request.session().setting_number(kEndOption);
    if (end_after > 0 && dnc.accepted >= end_after) {
        dnc.feed = Feed::kEnded;
        return request.answer_error(kPcProgramEnd);
    }
    const long break_after = request.session().setting_number(kBreakOption);
    if (break_after > 0 && dnc.accepted >= break_after) {
        dnc.feed = Feed::kNone;
        return request.answer_error(kPcTransmissionBroken);
    }
    if (request.session().setting_number(kSlowLineOption) == dnc.accepted + 1) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(request.session().setting_number(kSlowOption)));
    }
    run_machine();
    if (dnc.buffered >= request.session().setting_number(kBufferOption)) {
        return refuse_for_full_buffer(request);
    }
    ++dnc.buffered;
    ++dnc.accepted;
    capture_line(SimBytes(telegram.begin() + 4, telegram.end() - 1));
    request.answer_ok();
}

void serve_wait(SimRequest&) {
    if (dnc.feed == Feed::kOn) dnc.feed = Feed::kHeld;
}

void serve_cancel(SimRequest& request) {
    dnc.feed = Feed::kNone;
    request.answer_ok();
}

// T_FD after the last line, or T_BD: the PC has ended the feed.
void serve_feed_end(SimRequest&) {
    dnc.feed = Feed::kNone;
}

// A handler, then the state it left noted.
template <void (*Serve)(SimRequest&)>
void noting(SimRequest& request) {
    Serve(request);
    note_state(request.session());
}

const SimRegistration kAnnounce{SimHandler{"C_NC", SimAccess::kLoggedIn, &noting<&serve_announce>}};
const SimRegistration kLine{SimHandler{"S_NC", SimAccess::kLoggedIn, &noting<&serve_line>}};
const SimRegistration kWait{SimHandler{"T_WT", SimAccess::kLoggedIn, &noting<&serve_wait>}};
const SimRegistration kCancel{SimHandler{"C_CN", SimAccess::kLoggedIn, &noting<&serve_cancel>}};
const SimRegistration kEnd{SimHandler{"T_FD", SimAccess::kLoggedIn, &noting<&serve_feed_end>}};
const SimRegistration kBreak{SimHandler{"T_BD", SimAccess::kLoggedIn, &noting<&serve_feed_end>}};

const SimRegistration kBufferLines{
    SimTopicOption{kBufferOption, "N", "lines the DNC buffer holds", 1, 65535, "100"}};
const SimRegistration kDrainTime{SimTopicOption{
    kDrainOption, "MS", "time the machine takes to work a full DNC buffer off", 0, 600000, "20"}};
const SimRegistration kCaptureFile{SimTopicOption{
    kCaptureOption, "FILE", "file that gets every program line taken, one a line", 1, 0, ""}};
const SimRegistration kEndAfter{SimTopicOption{
    kEndOption, "N", "the program ends after N lines, 0 for never", 0, 1000000000, "0"}};
const SimRegistration kSlowLine{SimTopicOption{
    kSlowLineOption, "N", "the answer to the program's Nth line comes late, 0 for none", 0,
    1000000000, "0"}};
const SimRegistration kSlowTime{SimTopicOption{
    kSlowOption, "MS", "how late the answer to the --dnc-slow-line line comes", 0, 600000, "2000"}};
const SimRegistration kStateFile{SimTopicOption{
    kStateOption, "FILE", "file that holds the feed's state after each DNC telegram", 1, 0, ""}};
const SimRegistration kBreakAfter{
    SimTopicOption{kBreakOption, "N", "the control breaks the feed off after N lines, 0 for never",
                   0, 1000000000, "0"}};

}  // namespace
