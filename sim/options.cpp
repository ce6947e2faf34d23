// SPDX-License-Identifier: Apache-2.0
#include "sim/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link/telegrams.h"
#include "sim/line.h"
#include "sim/series.h"

namespace {

// Turns the arguments into a SimOptions and builds the help text. sim_parse_options separates each
// option from its value and passes the pair to apply_option, which stores it or hands it to the
// parser for its syntax; names that are not built in are looked up in the registry. Parsers return
// false with a message in `error`, and the first failure ends the parsing, possibly with part of
// the result already written. A new option with a value belongs both in apply_option and in
// kValueOptions, or sim_check_topic_options cannot notice a topic that takes the same name.
constexpr char kAccessCodeOption[] = "--access-code";

const char kUsage[] =
    "Usage: zemsim --root DIR [options]\n"
    "Plays a ZEM control on a new pseudo-terminal (or a serial port) for tests and demos.\n"
    "\n"
    "  --root DIR            the control's file system: each subdirectory of DIR is a drive\n"
    "                        (DIR/PLC/CYCLE.SYS is PLC:CYCLE.SYS); a file whose owner-write\n"
    "                        bit is clear is write-protected\n"
    "  --drive DRIVE[:\\DIR]  the current drive (and its directory) at start: names without\n"
    "                        a drive are on it (default: none, such names are refused)\n"
    "  --device DEV          serve the serial port DEV instead of a new pseudo-terminal;\n"
    "                        socket://HOST:PORT or rfc2217://HOST:PORT is a port on a\n"
    "                        device server (RFC 2217: its port is set to the --baud rate)\n"
    "  --link PATH           make PATH a symbolic link to the pseudo-terminal (removed at exit)\n"
    "  --baud N              the rate the control listens at (default 9600); on a\n"
    "                        pseudo-terminal bytes are ignored, and nothing is sent, while\n"
    "                        the PC's side is set to another rate\n"
    "  --access-code CODE    the code that allows changing a file's write protection (no\n"
    "                        default: without it every protection change is refused)\n"
    "  --refuse-login NAME=CODE\n"
    "                        answer the login NAME with T_ER and CODE (1 to 255); repeatable\n"
    "  --refuse MNEMONIC=CODE\n"
    "                        answer every request MNEMONIC with T_ER and CODE (0 to 255),\n"
    "                        whatever the state; repeatable\n"
    "  --reply MNEMONIC=TELEGRAM[,TELEGRAM...]\n"
    "                        answer every request MNEMONIC with these telegrams as they\n"
    "                        stand: the first answers the request, each next one the PC's\n"
    "                        next T_OK; a TELEGRAM is hex bytes (535f4f), or a mnemonic alone\n"
    "                        (T_FD) or with a colon and hex bytes (S_DR:0000000a); repeatable\n"
    "  --unsolicited MNEMONIC[:HEX]@SECONDS\n"
    "                        send this M_ or X_ telegram on its own, SECONDS after the PC\n"
    "                        opened the line, as soon as the PC is idle; repeatable\n"
    "  --script FILE         play the scenario FILE against the PC once it has opened the\n"
    "                        line (see sim/README.md); a mismatch makes the exit code 3\n"
    "  --log FILE            write one line per telegram: PC>CTL or CTL>PC, the mnemonic and\n"
    "                        the payload in hex (a series telegram shows its size); also\n"
    "                        FAULT, ERROR, NOTE, SERIES and SCRIPT lines\n"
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
    "                          lose-stx=R, lose-etx-dle=R, lose-bcc=R  a block loses its start\n"
    "                                       pair DLE STX, the DLE of its DLE ETX, its BCC\n"
    "                          lose-nul=R   a data byte 0x00 of a block is lost\n"
    "                          lose-twin=R  two equal data bytes in a row are lost (the BCC\n"
    "                                       passes both these losses)\n"
    "                                       each of these five for the blocks of both sides, or\n"
    "                                       with -pc or -ctl for those of one (lose-bcc-pc=R),\n"
    "                                       and with -at=N for exactly the N-th chance of that\n"
    "                                       side (from 1; repeatable: lose-etx-dle-ctl-at=2)\n"
    "                        example: --fault drop=0.01,nak=0.05,delay=0.1:500ms\n"
    "  --seed N              seed of the fault decisions (default 0): the same seed and the\n"
    "                        same traffic give the same faults\n"
    "  --once                exit after the PC has logged out and closed the line\n"
    "  --help                show this text\n"
    "  --version             show the version\n";

// Kept apart from kUsage because sim_usage puts the topic options between the two texts.
const char kUsageEnd[] =
    "\n"
    "Prints one line \"zemsim: listening on <device>\" when it is ready. Runs until SIGINT or\n"
    "SIGTERM (or the logout with --once). Exit codes: 0 normal end, 1 the line failed,\n"
    "2 wrong usage, 3 the script met a mismatch or was not played to its end.\n";

// Options that take no value.
const char* const kFlagOptions[] = {"--pace", "--once", "--help", "-h", "--version"};
// Options with a value, handled by apply_option.
const char* const kValueOptions[] = {"--root",        "--device",       "--link",   "--log",
                                     "--script",      "--drive",        "--baud",   "--seed",
                                     "--fault",       "--refuse-login", "--refuse", "--reply",
                                     "--unsolicited", kAccessCodeOption};

// The largest telegram --reply takes: well past a receiving buffer, for overlong answers.
constexpr std::size_t kMaxReplyBytes = 1024;
// --unsolicited SECONDS at most a day.
constexpr double kMaxUnsolicitedSeconds = 86400;

// Takes a whole decimal number within min and max, both included, and leaves `value` untouched on
// failure. Text after the digits is refused, because strtol must have stopped at the terminating
// null: "12x" stops at 'x'.
bool parse_number(const std::string& text, long min, long max, long& value) {
    // Needed because strtol turns an empty text into 0 with `end` at the terminator, which would
    // pass the checks below as a number.
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would refuse a good number.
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
    // The range test is written as a negated "inside" so that NaN, which strtod accepts as "nan",
    // is refused; testing for v < 0 or v > 1 would let it through.
    if (errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
    rate = v;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Digits give 0 to 15, so a negative result is free to mean "no hex digit".
    return -1;
}

bool ends_with(const std::string& text, const std::string& end) {
    // Strictly longer: a text that is nothing but the suffix does not match, so cutting the suffix
    // off leaves at least one character.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A frame fault: NAME[-pc|-ctl]=RATE or NAME[-pc|-ctl]-at=N; without a side, both sides.
// False when `kind` names none; then `error` stays empty.
bool parse_frame_fault(std::string kind, const std::string& value, FaultRates& rates,
                       std::string& error) {
    // Keeps the name as the user typed it for the error message, since `kind` loses its suffixes
    // below.
    const std::string item = kind;
    // The suffixes come off from the right, so "-at" has to go before the side:
    // "lose-etx-dle-ctl-at" becomes "lose-etx-dle-ctl", then "lose-etx-dle".
    const bool counted = ends_with(kind, "-at");
    if (counted) kind.resize(kind.size() - 3);
    bool sides[kFaultSides] = {true, true};
    if (ends_with(kind, "-pc")) {
        // The suffix names the side that keeps the fault, so it is the other side that is switched
        // off.
        sides[static_cast<std::size_t>(FaultSide::kFromControl)] = false;
        kind.resize(kind.size() - 3);
    } else if (ends_with(kind, "-ctl")) {
        sides[static_cast<std::size_t>(FaultSide::kFromPc)] = false;
        kind.resize(kind.size() - 4);
    }
    // One past the last index stands for "not found".
    std::size_t found = kFrameFaultKinds;
    for (std::size_t k = 0; k < kFrameFaultKinds; ++k) {
        if (kind == sim_frame_fault_name(static_cast<FrameFault>(k))) found = k;
    }
    // Leaving `error` empty tells parse_fault_item that the name is unknown, as opposed to a known
    // name with a bad value.
    if (found == kFrameFaultKinds) return false;
    long at = 0;
    double rate = 0;
    // With "-at" the value is a position counted from 1, otherwise a chance from 0 to 1; just one
    // of `at` and `rate` is filled in.
    if (counted ? !parse_number(value, 1, 1000000000L, at) : !parse_rate(value, rate)) {
        error = "fault " + item + ": \"" + value + "\" is not " +
                (counted ? "a number from 1" : "a number from 0 to 1");
        return false;
    }
    for (std::size_t side = 0; side < kFaultSides; ++side) {
        if (!sides[side]) continue;
        // Each side has its own rule, so a fault named without a side is entered twice:
        // lose-bcc-at=2 adds 2 to the list of both sides.
        FrameFaultRule& rule = rates.frame[found][side];
        if (counted) {
            // Positions add up when the fault is repeated, while a repeated rate replaces the one
            // before.
            rule.at.push_back(static_cast<unsigned long>(at));
        } else {
            rule.rate = rate;
        }
    }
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
    // Stays null for a name that is not a plain rate; that is what sends the item on to
    // parse_frame_fault.
    double* target = nullptr;
    if (kind == "drop") target = &rates.drop;
    if (kind == "corrupt") target = &rates.corrupt;
    if (kind == "nak") target = &rates.nak;
    if (kind == "lose-ack") target = &rates.lose_ack;
    if (kind == "conflict") target = &rates.conflict;
    if (kind == "lose-pc-ack") target = &rates.lose_pc_ack;
    // Handled apart and returned from early, because its value is a count and must not reach
    // parse_rate at the end.
    if (kind == "lose-pc-ack-at") {
        long at = 0;
        if (!parse_number(value, 1, 1000000000L, at)) {
            error = "fault lose-pc-ack-at: \"" + value + "\" is not a number from 1";
            return false;
        }
        // A single number is kept, so a later lose-pc-ack-at replaces an earlier one, unlike the
        // "-at" lists of the frame faults.
        rates.lose_pc_ack_at = static_cast<unsigned long>(at);
        return true;
    }
    if (kind == "delay") {
        target = &rates.delay;
        // The duration is read and cut off first, so that parse_rate sees a bare rate: "0.1:500ms"
        // sets delay_ms to 500 and leaves "0.1". Without a colon delay_ms keeps the value it had.
        std::string::size_type colon = value.find(':');
        if (colon != std::string::npos) {
            if (!sim_parse_duration_ms(value.substr(colon + 1), rates.delay_ms)) {
                error = "fault delay: bad duration \"" + value.substr(colon + 1) + "\"";
                return false;
            }
            value.resize(colon);
        }
    }
    if (target == nullptr) {
        // A separate string, so that an empty one reliably means "no such frame fault", whatever
        // the caller's `error` holds.
        std::string frame_error;
        if (parse_frame_fault(kind, value, rates, frame_error)) return true;
        if (!frame_error.empty()) {
            error = frame_error;
            return false;
        }
    }
    if (target == nullptr) {
        error = "unknown fault kind \"" + kind + "\"";
        return false;
    }
    // Reached with `target` pointing at the field for this kind; parse_rate writes to it on
    // success alone, so a bad rate leaves the earlier one in place.
    if (!parse_rate(value, *target)) {
        error = "fault " + kind + ": rate \"" + value + "\" is not a number from 0 to 1";
        return false;
    }
    return true;
}

// "535f4f4b", "T_FD" or "S_DR:00ff": the bytes of one telegram. A mnemonic (its second
// character '_', which no hex text has) stands for itself, with hex bytes after a colon.
bool parse_telegram(const std::string& text, std::vector<std::uint8_t>& telegram) {
    // Starts as the whole text, for plain hex; with a mnemonic it is narrowed to what follows the
    // colon.
    std::string hex = text;
    telegram.clear();
    if (text.size() >= kLinkMnemonicLength && text[1] == '_') {
        const std::string rest = text.substr(kLinkMnemonicLength);
        if (!sim_valid_mnemonic(text.substr(0, kLinkMnemonicLength))) return false;
        if (!rest.empty() && rest[0] != ':') return false;
        // The mnemonic's characters are themselves the first bytes: "S_DR:00ff" gives S, _, D, R,
        // 0x00 and 0xff, six bytes. "T_FD" leaves `hex` empty, which sim_parse_hex accepts as no
        // bytes.
        telegram.assign(text.begin(), text.begin() + kLinkMnemonicLength);
        hex = rest.empty() ? rest : rest.substr(1);
    }
    std::vector<std::uint8_t> rest;
    if (!sim_parse_hex(hex, rest)) return false;
    telegram.insert(telegram.end(), rest.begin(), rest.end());
    // An empty text gets this far, as it is valid hex for no bytes, and is refused here along with
    // telegrams that are too long.
    return !telegram.empty() && telegram.size() <= kMaxReplyBytes;
}

// MNEMONIC=VALUE with a valid mnemonic.
bool split_request(const std::string& text, std::string& mnemonic, std::string& value) {
    // Splits at the first '=', so the value may hold further ones; judging the value is left to
    // the caller.
    std::string::size_type eq = text.find('=');
    if (eq == std::string::npos) return false;
    mnemonic = text.substr(0, eq);
    value = text.substr(eq + 1);
    return sim_valid_mnemonic(mnemonic);
}

// A later --refuse or --reply for the same request replaces an earlier one.
void set_override(SimOptions& options, RequestOverride o) {
    // The entry is replaced as a whole and keeps its place: --refuse followed by --reply for one
    // mnemonic leaves the replies with `refuse` false. The list therefore has at most one entry
    // per mnemonic.
    for (RequestOverride& existing : options.overrides) {
        if (existing.mnemonic == o.mnemonic) {
            existing = std::move(o);
            return;
        }
    }
    options.overrides.push_back(std::move(o));
}

bool parse_refuse(const std::string& text, SimOptions& options, std::string& error) {
    RequestOverride o;
    std::string value;
    long code = 0;
    // The split must come first, since it fills in the `value` that parse_number reads.
    if (!split_request(text, o.mnemonic, value) || !parse_number(value, 0, 255, code)) {
        error = "--refuse wants MNEMONIC=CODE with CODE from 0 to 255";
        return false;
    }
    o.refuse = true;
    o.code = static_cast<std::uint8_t>(code);
    set_override(options, std::move(o));
    return true;
}

bool parse_reply(const std::string& text, SimOptions& options, std::string& error) {
    RequestOverride o;
    std::string value;
    bool good = split_request(text, o.mnemonic, value);
    // Running while start <= size, not <, lets the empty piece after a trailing comma reach
    // parse_telegram, which refuses it. For "T_OK,T_FD" the comma is at 4, so the second piece
    // starts at 5 and ends the loop.
    for (std::string::size_type start = 0; good && start <= value.size();) {
        std::string::size_type comma = value.find(',', start);
        std::vector<std::uint8_t> telegram;
        good = parse_telegram(
            value.substr(start, comma == std::string::npos ? comma : comma - start), telegram);
        // Also stores the result of a failed piece, which does no harm: `o` is dropped unless all
        // pieces were good.
        o.replies.push_back(std::move(telegram));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (!good) {
        error =
            "--reply wants MNEMONIC=TELEGRAM[,TELEGRAM...], each TELEGRAM hex bytes or "
            "four characters, ':' and hex bytes (at most " +
            std::to_string(kMaxReplyBytes) + " bytes)";
        return false;
    }
    set_override(options, std::move(o));
    return true;
}

bool parse_unsolicited(const std::string& text, SimOptions& options, std::string& error) {
    // Filled in ahead for all the failing returns below, and still set after success, so callers
    // must go by the return value and not by whether `error` is empty.
    error = "--unsolicited wants MNEMONIC[:HEX]@SECONDS with an M_ or X_ mnemonic";
    std::string::size_type at = text.rfind('@');
    if (at == std::string::npos) return false;
    const std::string telegram_text = text.substr(0, at);
    TimedTelegram t;
    // The '_' test demands the mnemonic form, since parse_telegram would also take plain hex. The
    // order matters: the length is checked before [1] is read, and telegram[0] is read after
    // parsing has shown that the telegram is not empty.
    if (telegram_text.size() < kLinkMnemonicLength || telegram_text[1] != '_' ||
        !parse_telegram(telegram_text, t.telegram) ||
        (t.telegram[0] != 'M' && t.telegram[0] != 'X')) {
        return false;
    }
    std::string seconds = text.substr(at + 1);
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(seconds.c_str(), &end);
    // Refuses empty text, trailing characters, values out of range and, through the negated
    // comparison, NaN.
    if (seconds.empty() || errno != 0 || *end != '\0' ||
        !(value >= 0 && value <= kMaxUnsolicitedSeconds)) {
        return false;
    }
    // Adding 0.5 rounds to the nearest millisecond, so a product just under a whole number does
    // not lose one. The limit of a day gives 86400000, which fits a 32-bit int.
    t.after_ms = static_cast<int>(value * 1000 + 0.5);
    options.unsolicited.push_back(std::move(t));
    return true;
}

bool parse_topic_option(const SimTopicOption& topic, const std::string& value, SimOptions& options,
                        std::string& error) {
    long number = 0;
    // A topic whose min is above its max has no numeric range: its value is free text that just
    // must not be empty.
    const bool numeric = topic.min <= topic.max;
    if (numeric ? !parse_number(value, topic.min, topic.max, number) : value.empty()) {
        error = std::string(topic.name) + " wants " + topic.value_name +
                (numeric ? " from " + std::to_string(topic.min) + " to " + std::to_string(topic.max)
                         : std::string());
        return false;
    }
    // An optional check by the topic itself, run after the range test; its message gets the
    // option's name in front.
    if (topic.check != nullptr && !topic.check(value, error)) {
        error = std::string(topic.name) + ": " + error;
        return false;
    }
    // Kept as text even for a number, replacing the fallback that sim_parse_options put there.
    options.settings[topic.name] = value;
    return true;
}

bool parse_refused_login(const std::string& text, SimOptions& options, std::string& error) {
    std::string::size_type eq = text.find('=');
    long code = 0;
    // The test for npos must come first: npos + 1 wraps to 0, and the whole text would be read as
    // the code. An empty name is refused, and so is code 0, which --refuse does accept.
    if (eq == std::string::npos || eq == 0 || !parse_number(text.substr(eq + 1), 1, 255, code)) {
        error = "--refuse-login wants NAME=CODE with CODE from 1 to 255";
        return false;
    }
    // Appended without a search for the name, so a repeated login stays in the list twice, in the
    // order given.
    options.refused_logins.push_back({text.substr(0, eq), static_cast<std::uint8_t>(code)});
    return true;
}

// Splits "--name=value" into its parts; leaves other arguments whole.
void split_inline_value(std::string& arg, std::string& value, bool& has_value) {
    has_value = false;
    if (arg.rfind("--", 0) != 0) return;
    // The first '=' ends the name, so values with their own '=' survive: "--refuse=T_FD=3" becomes
    // "--refuse" and "T_FD=3".
    std::string::size_type eq = arg.find('=');
    if (eq == std::string::npos) return;
    value = arg.substr(eq + 1);
    arg.resize(eq);
    // Tells "--log=", which has an empty value, from "--log", whose value is the next argument.
    has_value = true;
}

// Handles one option that has a value. The plain paths are stored unchecked; for a repeated option
// the last value stands, except where the parser collects entries in a list.
bool apply_option(const std::string& name, const std::string& value, const SimRegistry& registry,
                  SimOptions& options, std::string& error) {
    long number = 0;
    if (name == "--root") {
        options.root = value;
    } else if (name == "--device") {
        options.device = value;
    } else if (name == "--link") {
        options.link_path = value;
    } else if (name == "--log") {
        options.log_path = value;
    } else if (name == "--script") {
        options.script_path = value;
    } else if (name == "--drive") {
        // DRIVE alone, as the usage shows it, is the drive with its own current directory.
        options.start_directory = value.find(':') == std::string::npos ? value + ":" : value;
    } else if (name == "--refuse") {
        return parse_refuse(value, options, error);
    } else if (name == "--reply") {
        return parse_reply(value, options, error);
    } else if (name == "--unsolicited") {
        return parse_unsolicited(value, options, error);
    } else if (name == "--baud") {
        // Two tests: the number must parse within the bounds, and the line must then know the
        // rate, so a number inside the bounds can still be refused.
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
        // A flag of its own lets the session tell "no code was given" from a code, without a
        // reserved text.
        options.has_access_code = true;
        options.access_code = value;
    } else if (name == "--refuse-login") {
        return parse_refused_login(value, options, error);
    } else if (name == "--fault") {
        // Repeated --fault options work on the same rates, so they add to one another.
        return sim_parse_faults(value, options.faults, error);
    } else if (name == "--seed") {
        errno = 0;
        char* end = nullptr;
        unsigned long long seed = std::strtoull(value.c_str(), &end, 10);
        // strtoull accepts a minus sign and wraps the result, so "-1" would become
        // 18446744073709551615; the sign is therefore looked for separately.
        if (value.empty() || errno != 0 || *end != '\0' || value[0] == '-') {
            error = "--seed wants a number";
            return false;
        }
        options.seed = seed;
    } else if (const SimTopicOption* topic = registry.find_option(name)) {
        // The registry is asked after the built-in names, so a topic cannot take over one of
        // those.
        return parse_topic_option(*topic, value, options, error);
    } else {
        error = "unknown option " + name;
        return false;
    }
    return true;
}

}  // namespace

// Parses the items from left to right straight into `rates`; when one fails, those before it stay
// applied.
bool sim_parse_faults(const std::string& faults, FaultRates& rates, std::string& error) {
    std::string::size_type start = 0;
    while (start <= faults.size()) {
        std::string::size_type comma = faults.find(',', start);
        // In "drop=0.01,nak=0.05" the comma is at 9, so the first item is 9 characters long and
        // the next starts at 10. An empty item, as after a trailing comma, fails for its missing
        // '='.
        std::string item = faults.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!parse_fault_item(item, rates, error)) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

bool sim_parse_duration_ms(const std::string& text, int& ms) {
    constexpr double kMaxMs = 3600.0 * 1000;
    std::string number = text;
    double scale = 1;
    // "ms" has to be tried before "s", because "500ms" ends in 's' too and would be cut to "500m".
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        number.resize(text.size() - 2);
    } else if (text.size() > 1 && text.back() == 's') {
        number.pop_back();
        scale = 1000;
    }
    // strtod would also take leading blanks, a sign, "inf" and "nan"; asking for a digit first
    // shuts these out.
    if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number[0])))) return false;
    // Fractions only for seconds: "1.5s".
    if (scale == 1 && number.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(number.c_str(), &end);
    // The limit applies to the scaled value and includes it: "3600s" and "3600000" pass, "3601s"
    // does not.
    if (errno != 0 || *end != '\0' || !(value * scale <= kMaxMs)) return false;
    // "1.5s" is 1.5 * 1000 + 0.5, cut to 1500. `ms` is written here alone, so a failure leaves the
    // caller's default.
    ms = static_cast<int>(value * scale + 0.5);
    return true;
}

bool sim_parse_hex(const std::string& text, std::vector<std::uint8_t>& bytes) {
    // Makes text[i + 1] below valid for each step. An empty text passes and gives no bytes, so
    // callers that need some must check.
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hex_value(text[i]);
        int low = hex_value(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit is the high half: "0a" is 0 * 16 + 10 = 10.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// Meant to run before sim_parse_options. `error` must be empty on entry, since the loop uses it as
// its mark that a clash was found.
bool sim_check_topic_options(const SimRegistry& registry, std::string& error) {
    for (const SimTopicOption& topic : registry.options()) {
        for (const char* builtin : kValueOptions) {
            if (std::strcmp(topic.name, builtin) == 0) error = topic.name;
        }
        for (const char* builtin : kFlagOptions) {
            if (std::strcmp(topic.name, builtin) == 0) error = topic.name;
        }
        // split_inline_value leaves names without "--" whole, so such a topic could not be given
        // as NAME=VALUE.
        if (std::strncmp(topic.name, "--", 2) != 0) error = topic.name;
        if (!error.empty()) {
            error = "topic option " + error + " clashes with a built-in option or lacks \"--\"";
            return false;
        }
    }
    return true;
}

OptionsResult sim_parse_options(int argc, char** argv, const SimRegistry& registry,
                                SimOptions& options, std::string& error) {
    // The fallbacks go in first, so each topic has an entry in `settings` even when its option is
    // not given.
    for (const SimTopicOption& topic : registry.options()) {
        options.settings[topic.name] = topic.fallback;
    }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help and version return at once: the arguments after them are not looked at and --root
        // is not demanded, but a mistake before them has already been reported.
        if (arg == "--help" || arg == "-h") return OptionsResult::kHelp;
        if (arg == "--version") return OptionsResult::kVersion;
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
        // Points at the value inside argv itself, which the overwriting below needs. `arg` is
        // already cut to the name, so for "--baud=9600" its size is 6, and 6 + 1 skips the '='.
        char* value_storage = has_value ? argv[i] + arg.size() + 1 : nullptr;
        if (!has_value) {
            if (i + 1 >= argc) {
                error = "option " + arg + " wants a value";
                return OptionsResult::kError;
            }
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with "--"; advancing `i` keeps it from being read as an option.
            value_storage = argv[++i];
            value = value_storage;
        }
        // `value` must have been copied by now, as the original text is lost here. The length
        // stays the same, so the terminator and the neighbouring arguments are not touched.
        if (arg == kAccessCodeOption) {
            // The copy is kept; the argument is overwritten so that the code does not stay
            // readable in the process list.
            std::memset(value_storage, '*', std::strlen(value_storage));
        }
        if (!apply_option(arg, value, registry, options, error)) return OptionsResult::kError;
    }
    // Checks on the options as a whole wait for the end of the loop, because the options may come
    // in any order.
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

std::string sim_usage(const SimRegistry& registry) {
    std::string text = kUsage;
    // The heading is left out when the registry has no options.
    if (!registry.options().empty()) text += "\nOptions of the control's topics:\n";
    for (const SimTopicOption& topic : registry.options()) {
        std::string left = std::string("  ") + topic.name + " " + topic.value_name;
        // Pads the left column to 24 characters and keeps at least two blanks before the help
        // text: 15 characters grow to 24, but 30 grow to 32.
        left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
        text += left + topic.help;
        // An empty fallback shows no default. The pointer must not be null, as its first character
        // is read here and sim_parse_options copies it as a string.
        text += topic.fallback[0] ? std::string(" (default ") + topic.fallback + ")\n" : "\n";
    }
    return text + kUsageEnd;
}
