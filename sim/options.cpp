#include "sim/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/line.h"

namespace {

constexpr char kAccessCodeOption[] = "--access-code";

const char kUsage[] =
    "Usage: zemsim --root DIR [options]\n"
    "Plays a ZEM control on a new pseudo-terminal (or a serial port) for tests and demos.\n"
    "\n"
    "  --root DIR            the control's file system: each subdirectory of DIR is a drive\n"
    "                        (DIR/PLC/CYCLE.SYS is PLC:CYCLE.SYS); a file whose owner-write\n"
    "                        bit is clear is write-protected\n"
    "  --device DEV          serve the serial port DEV instead of a new pseudo-terminal\n"
    "  --link PATH           make PATH a symbolic link to the pseudo-terminal (removed at exit)\n"
    "  --baud N              the rate the control listens at (default 9600); on a\n"
    "                        pseudo-terminal bytes are ignored, and nothing is sent, while\n"
    "                        the PC's side is set to another rate\n"
    "  --access-code CODE    the code that allows changing a file's write protection (no\n"
    "                        default: without it every protection change is refused)\n"
    "  --refuse-login NAME=CODE\n"
    "                        answer the login NAME with T_ER and CODE (1 to 255); repeatable\n"
    "  --log FILE            write one line per telegram: PC>CTL or CTL>PC, the mnemonic and\n"
    "                        the payload in hex; also FAULT and ERROR lines\n"
    "  --pace                carry bytes no faster than the rate allows (10 bit times a byte)\n"
    "  --fault FAULTS        inject faults, FAULTS a comma-separated list of KIND=RATE, RATE\n"
    "                        from 0 to 1 (the chance at each opportunity):\n"
    "                          drop=R       a byte on the line is lost (either direction)\n"
    "                          corrupt=R    a byte on the line has wrong bits (either direction)\n"
    "                          nak=R        a good block of the PC is refused with NAK\n"
    "                          lose-ack=R   the acknowledgement of a good block is lost\n"
    "                          delay=R:T    the answer to a request waits T first (500ms, 2s;\n"
    "                                       a bare number is milliseconds; default 500ms)\n"
    "                          conflict=R   while a login is active, the control answers the\n"
    "                                       PC's ENQ with ENQ and sends an M_SC of its own\n"
    "                                       first (at most once per request)\n"
    "                          lose-pc-ack=R  the PC's DLE \"1\" for a block of the control is\n"
    "                                       lost: the control asks again with ENQ after its\n"
    "                                       acknowledgement wait\n"
    "                          lose-pc-ack-at=N  the same for exactly the N-th of them (from 1)\n"
    "                        example: --fault drop=0.01,nak=0.05,delay=0.1:500ms\n"
    "  --seed N              seed of the fault decisions (default 0): the same seed and the\n"
    "                        same traffic give the same faults\n"
    "  --once                exit with 0 after the PC has logged out\n"
    "  --help                show this text\n"
    "\n"
    "Prints one line \"zemsim: listening on <device>\" when it is ready. Runs until SIGINT or\n"
    "SIGTERM (or the logout with --once). Exit codes: 0 normal end, 1 the line failed,\n"
    "2 wrong usage.\n";

bool parse_number(const std::string& text, long min, long max, long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    value = v;
    return true;
}

bool parse_rate(const std::string& text, double& rate) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
    rate = v;
    return true;
}

// "500ms", "2s" or a bare number of milliseconds.
bool parse_duration_ms(std::string text, int& ms) {
    long scale = 1;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        text.resize(text.size() - 2);
    } else if (text.size() > 1 && text.back() == 's') {
        text.pop_back();
        scale = 1000;
    }
    long value = 0;
    if (!parse_number(text, 0, 3600L * 1000, value) || value * scale > 3600L * 1000) return false;
    ms = static_cast<int>(value * scale);
    return true;
}

bool parse_fault_item(const std::string& item, FaultRates& rates, std::string& error) {
    std::string::size_type eq = item.find('=');
    if (eq == std::string::npos) {
        error = "fault \"" + item + "\" has no rate (KIND=RATE)";
        return false;
    }
    std::string kind = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    double* target = nullptr;
    if (kind == "drop") target = &rates.drop;
    if (kind == "corrupt") target = &rates.corrupt;
    if (kind == "nak") target = &rates.nak;
    if (kind == "lose-ack") target = &rates.lose_ack;
    if (kind == "conflict") target = &rates.conflict;
    if (kind == "lose-pc-ack") target = &rates.lose_pc_ack;
    if (kind == "lose-pc-ack-at") {
        long at = 0;
        if (!parse_number(value, 1, 1000000000L, at)) {
            error = "fault lose-pc-ack-at: \"" + value + "\" is not a number from 1";
            return false;
        }
        rates.lose_pc_ack_at = static_cast<unsigned long>(at);
        return true;
    }
    if (kind == "delay") {
        target = &rates.delay;
        std::string::size_type colon = value.find(':');
        if (colon != std::string::npos) {
            if (!parse_duration_ms(value.substr(colon + 1), rates.delay_ms)) {
                error = "fault delay: bad duration \"" + value.substr(colon + 1) + "\"";
                return false;
            }
            value.resize(colon);
        }
    }
    if (target == nullptr) {
        error = "unknown fault kind \"" + kind + "\"";
        return false;
    }
    if (!parse_rate(value, *target)) {
        error = "fault " + kind + ": rate \"" + value + "\" is not a number from 0 to 1";
        return false;
    }
    return true;
}

bool parse_refused_login(const std::string& text, SimOptions& options, std::string& error) {
    std::string::size_type eq = text.find('=');
    long code = 0;
    if (eq == std::string::npos || eq == 0 || !parse_number(text.substr(eq + 1), 1, 255, code)) {
        error = "--refuse-login wants NAME=CODE with CODE from 1 to 255";
        return false;
    }
    options.refused_logins.push_back({text.substr(0, eq), static_cast<std::uint8_t>(code)});
    return true;
}

// Splits "--name=value" into its parts; leaves other arguments whole.
void split_inline_value(std::string& arg, std::string& value, bool& has_value) {
    has_value = false;
    if (arg.rfind("--", 0) != 0) return;
    std::string::size_type eq = arg.find('=');
    if (eq == std::string::npos) return;
    value = arg.substr(eq + 1);
    arg.resize(eq);
    has_value = true;
}

bool apply_option(const std::string& name, const std::string& value, SimOptions& options,
                  std::string& error) {
    long number = 0;
    if (name == "--root") {
        options.root = value;
    } else if (name == "--device") {
        options.device = value;
    } else if (name == "--link") {
        options.link_path = value;
    } else if (name == "--log") {
        options.log_path = value;
    } else if (name == "--baud") {
        if (!parse_number(value, 1, 4000000, number) || !sim_baud_supported(number)) {
            error = "--baud: \"" + value + "\" is not a rate the line supports";
            return false;
        }
        options.baud = number;
    } else if (name == kAccessCodeOption) {
        if (value.empty()) {
            error = "--access-code wants a code";
            return false;
        }
        options.has_access_code = true;
        options.access_code = value;
    } else if (name == "--refuse-login") {
        return parse_refused_login(value, options, error);
    } else if (name == "--fault") {
        return sim_parse_faults(value, options.faults, error);
    } else if (name == "--seed") {
        errno = 0;
        char* end = nullptr;
        unsigned long long seed = std::strtoull(value.c_str(), &end, 10);
        if (value.empty() || errno != 0 || *end != '\0' || value[0] == '-') {
            error = "--seed wants a number";
            return false;
        }
        options.seed = seed;
    } else {
        error = "unknown option " + name;
        return false;
    }
    return true;
}

}  // namespace

bool sim_parse_faults(const std::string& faults, FaultRates& rates, std::string& error) {
    std::string::size_type start = 0;
    while (start <= faults.size()) {
        std::string::size_type comma = faults.find(',', start);
        std::string item = faults.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!parse_fault_item(item, rates, error)) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

OptionsResult sim_parse_options(int argc, char** argv, SimOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return OptionsResult::kHelp;
        if (arg == "--pace") {
            options.pace = true;
            continue;
        }
        if (arg == "--once") {
            options.once = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        split_inline_value(arg, value, has_value);
        char* value_storage = has_value ? argv[i] + arg.size() + 1 : nullptr;
        if (!has_value) {
            if (i + 1 >= argc) {
                error = "option " + arg + " wants a value";
                return OptionsResult::kError;
            }
            value_storage = argv[++i];
            value = value_storage;
        }
        if (arg == kAccessCodeOption) {
            // The copy is kept; the argument is overwritten so that the code does not stay
            // readable in the process list.
            std::memset(value_storage, '*', std::strlen(value_storage));
        }
        if (!apply_option(arg, value, options, error)) return OptionsResult::kError;
    }
    if (options.root.empty()) {
        error = "--root DIR is required";
        return OptionsResult::kError;
    }
    if (!options.device.empty() && !options.link_path.empty()) {
        error = "--link serves only the pseudo-terminal, not --device";
        return OptionsResult::kError;
    }
    return OptionsResult::kRun;
}

const char* sim_usage() {
    return kUsage;
}
