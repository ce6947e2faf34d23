// SPDX-License-Identifier: Apache-2.0
#include "zem/run.h"

#include <cstdio>
#include <cstring>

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
constexpr std::size_t kDevicePathSize = 4096;

int port_index(const std::string& port) {
    return port.size() == 4 ? port[3] - '1' : -1;
}

void print_line(const std::string& line) {
    zem_progress_clear_line();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

bool zem_unconfirmed(std::uint16_t result) {
    return result == kZemSizeMismatch || result == kZemNotListed;
}

bool zem_worth_retry(std::uint16_t result) {
    if (zem_unconfirmed(result)) return true;
    if (result == kLinkOk || result == kLinkKeyPressed || plat_stop_requested()) return false;
    // A telegram that came malformed or out of place in the middle of a transfer is what a
    // noisy line leaves as well; trying the whole transfer again is safe. So is the control's
    // refusal of a name as invalid: the zero byte that ends the name in a request is lost on
    // the line without the block check seeing it, and the name then runs into the bytes after
    // it. A name that is truly invalid costs only the retries.
    return link_line_failed(result) || result == kLinkFormatError || result == kLinkUnexpected ||
           result == kCtlBadFileName;
}

std::string zem_result_text(std::uint16_t code) {
    if (code == kZemSizeMismatch) return "the size differs from the control's listing";
    if (code == kZemNotListed) return "the control's listing does not show the file sent";
    char text[kTextSize];
    if (tool_result_text(code, text, sizeof text)) return text;
    // The library's code for a key that ended a wait has no text of its own.
    if (code == kLinkKeyPressed) return "stopped by a key while waiting for the control";
    return "Error No: " + std::to_string(code);
}

ZemRun::ZemRun(const char* command, const ZemCommon& common)
    : command_(command), common_(common), device_(common.device), baud_(common.baud) {}

ZemRun::~ZemRun() {
    if (open_) close(kLinkNotReady);
}

std::uint16_t ZemRun::open(const char* login, const char* fallback) {
    int index = port_index(common_.port);
    if (!device_.empty()) plat_set_com_device_path(index, device_.c_str());
    login_ = login;
    fallback_ = fallback;
    std::int32_t baud = baud_;
    std::uint16_t opened = link_open(common_.port.c_str(), 0, baud, kParityNone);
    if (opened == kLinkCannotActivate && explain_open_failures_) {
        tool_explain_open_failure("zem", common_.port.c_str(),
                                  device_.empty() ? nullptr : "--device");
    }
    if (opened != kLinkOk) return opened;
    open_ = true;
    baud_ = baud;
    if (common_.verbose) {
        print_line("zem: " + common_.port + " (" + device_path() + ") at " + std::to_string(baud) +
                   " baud");
    }
    if (!common_.login.empty()) {
        login = common_.login.c_str();
        fallback = nullptr;
    }
    if (!login) return kLinkOk;
    return tool_log_in(login, fallback);
}

std::string ZemRun::device_path() const {
    int index = port_index(common_.port);
    if (!device_.empty()) return device_;
    char path[kDevicePathSize] = {};
    if (!plat_com_device_path(index, path, sizeof path)) return common_.port;
    return path;
}

std::uint16_t ZemRun::reconnect() {
    if (open_) {
        link_close();
        open_ = false;
    }
    return open(login_, fallback_);
}

void ZemRun::set_target(const std::string& device, std::int32_t baud) {
    device_ = device;
    baud_ = baud;
}

std::uint16_t ZemRun::close(std::uint16_t result) {
    if (!open_) return kLinkOk;
    std::uint16_t logout = kLinkOk;
    if (!tool_session_over(result) && result != kZemLineReported) logout = cmd_logout(nullptr);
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

std::uint16_t ZemRun::report_local(const std::string& what, const std::string& path,
                                   int errno_value) {
    print_line(std::string("zem: ") + command_ + ": " + what + " " + path + ": " +
               std::strerror(errno_value));
    return kZemLocalFailed;
}

bool ZemRun::stop_requested() const {
    return plat_stop_requested();
}
