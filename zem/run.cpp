#include "zem/run.h"

#include <cstdio>

#include "link/errors.h"
#include "link/link.h"
#include "platform/com_ports.h"
#include "platform/stop_request.h"
#include "remote/access.h"
#include "tool/login.h"
#include "tool/open_failure.h"
#include "tool/result_text.h"
#include "zem/progress.h"

namespace {

// The line format is always 8 data bits, no parity, 1 stop bit.
constexpr char kParityNone = 'N';
constexpr std::size_t kTextSize = 256;

int port_index(const std::string& port) {
    return port.size() == 4 ? port[3] - '1' : -1;
}

void print_line(const std::string& line) {
    zem_progress_clear_line();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

std::string zem_result_text(std::uint16_t code) {
    char text[kTextSize];
    if (tool_result_text(code, text, sizeof text)) return text;
    // The library's code for a key that ended a wait has no text of its own.
    if (code == kLinkKeyPressed) return "stopped by a key while waiting for the control";
    return "Error No: " + std::to_string(code);
}

ZemRun::ZemRun(const char* command, const ZemCommon& common) : command_(command), common_(common) {}

ZemRun::~ZemRun() {
    if (open_) close(kLinkNotReady);
}

std::uint16_t ZemRun::open(const char* login, const char* fallback) {
    int index = port_index(common_.port);
    if (!common_.device.empty()) plat_set_com_device_path(index, common_.device.c_str());
    std::int32_t baud = common_.baud;
    std::uint16_t opened = link_open(common_.port.c_str(), 0, baud, kParityNone);
    if (opened == kLinkCannotActivate) {
        tool_explain_open_failure("zem", common_.port.c_str(),
                                  common_.device.empty() ? nullptr : "--device");
    }
    if (opened != kLinkOk) return opened;
    open_ = true;
    if (common_.verbose) {
        print_line("zem: " + common_.port + " at " + std::to_string(baud) + " baud");
    }
    if (!common_.login.empty()) {
        login = common_.login.c_str();
        fallback = nullptr;
    }
    if (!login) return kLinkOk;
    return tool_log_in(login, fallback);
}

std::uint16_t ZemRun::close(std::uint16_t result) {
    if (!open_) return kLinkOk;
    std::uint16_t logout = kLinkOk;
    if (!tool_session_over(result)) logout = cmd_logout(nullptr);
    link_close();
    open_ = false;
    return logout;
}

void ZemRun::report(std::uint16_t code) {
    print_line(std::string("zem: ") + command_ + ": " + zem_result_text(code));
}

void ZemRun::report_item(const std::string& item, std::uint16_t code) {
    report_item(item, zem_result_text(code));
}

void ZemRun::report_item(const std::string& item, const std::string& text) {
    items_failed_ = true;
    print_line(std::string("zem: ") + command_ + ": " + item + ": " + text);
}

void ZemRun::report_text(const std::string& text) {
    print_line(std::string("zem: ") + command_ + ": " + text);
}

bool ZemRun::stop_requested() const {
    return plat_stop_requested();
}
