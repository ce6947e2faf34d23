// SPDX-License-Identifier: Apache-2.0
#include "sim/script.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "link/telegrams.h"
#include "sim/options.h"

namespace {

// Turns a scenario's text into a flat list of checked steps. A line is cut into words, the first
// word picks the kind of step, and the others become payload bytes, a duration or a file name. A
// topic's keyword is looked up in the registry, and the lines it expands to run through the same
// parser, so the finished list holds built-in steps only. Data to send are read from their files
// while parsing, whereas a file to receive into is merely named. Faults come back as false with a
// message, to which the callers on the way out add their context.
constexpr std::size_t kMaxPiece = 252;
constexpr char kPrefixMark[] = "...";
// Topic steps may expand into topic steps, this deep at most.
constexpr int kMaxExpansionDepth = 4;

// The quotes are cut off the text, so the flag has to keep the difference: 12 is one byte of value
// 12, while "12" is two characters and a zero byte.
struct Word {
    std::string text;
    bool quoted = false;
};

// Appends the line's words to `words`, which callers pass in empty. A blank or comment line is no
// error: it returns true and adds no word.
bool split_words(const std::string& line, std::vector<Word>& words, std::string& error) {
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i == line.size()) return true;
        // A '#' starts a comment only in place of the first word. Further on it is part of a word,
        // so "send T_ER #5" fails later as a faulty field.
        if (words.empty() && line[i] == '#') return true;
        Word w;
        if (line[i] == '"') {
            // The text ends at the very next quote, and a backslash has no special meaning. ""
            // gives an empty word that still counts as quoted.
            std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                error = "a text without its closing quote";
                return false;
            }
            w.text = line.substr(i + 1, close - i - 1);
            w.quoted = true;
            i = close + 1;
        } else {
            std::size_t end = line.find_first_of(" \t\r", i);
            if (end == std::string::npos) end = line.size();
            w.text = line.substr(i, end - i);
            i = end;
        }
        words.push_back(std::move(w));
    }
}

bool parse_unsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    // The digit check comes first because strtoull by itself would take leading blanks, a sign or
    // trailing letters. errno then catches numbers too large for the type.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && value <= max;
}

void put_big_endian(SimBytes& out, unsigned long long value, int bytes) {
    // The highest byte goes first: 311 in two bytes is shifted by 8 to give 0x01, then by 0 to
    // give 0x37.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Tries the forms one after the other and appends the bytes of the first that fits. A form that
// fails, such as u16:70000, falls through to the error at the end with nothing appended.
bool parse_field(const Word& w, SimBytes& out, std::string& error) {
    unsigned long long value = 0;
    if (w.quoted) {
        out.insert(out.end(), w.text.begin(), w.text.end());
        out.push_back(0);
        return true;
    }
    SimBytes hex;
    // The digits are decoded into a vector of their own, so a failed decoding leaves nothing in
    // `out`. A bare "0x" is refused by the size check.
    if (w.text.rfind("0x", 0) == 0 && w.text.size() > 2 && sim_parse_hex(w.text.substr(2), hex)) {
        out.insert(out.end(), hex.begin(), hex.end());
        return true;
    }
    if (w.text.rfind("u16:", 0) == 0 && parse_unsigned(w.text.substr(4), 0xffff, value)) {
        put_big_endian(out, value, 2);
        return true;
    }
    if (w.text.rfind("u32:", 0) == 0 && parse_unsigned(w.text.substr(4), 0xffffffff, value)) {
        put_big_endian(out, value, 4);
        return true;
    }
    if (parse_unsigned(w.text, 0xff, value)) {
        out.push_back(static_cast<std::uint8_t>(value));
        return true;
    }
    error = "\"" + w.text + "\" is no field (\"text\", a byte 0 to 255, u16:N, u32:N, 0xHEX)";
    return false;
}

// The payload of a send or expect from its fields; "T_ER 55" is class 1 and code 55.
bool parse_fields(const std::string& mnemonic, const std::vector<Word>& fields, SimBytes& payload,
                  std::string& error) {
    for (const Word& w : fields) {
        if (!parse_field(w, payload, error)) return false;
    }
    const bool error_telegram = mnemonic == "T_ER" || mnemonic == "T_BD";
    // The class byte is added only for a single unquoted field that came to one byte, so 0x37 gets
    // it too. "T_ER 1 55" and "T_ER u16:311" already spell out two bytes and stay as they are. The
    // size check relies on `payload` having been empty at the start.
    if (error_telegram && fields.size() == 1 && !fields[0].quoted && payload.size() == 1) {
        payload.insert(payload.begin(), kCtlErrorClass);
    }
    return true;
}

// Absolute and empty names pass unchanged. With the base "runs", "a.bin" becomes "runs/a.bin".
std::string resolve(const std::string& base_dir, const std::string& file) {
    if (file.empty() || file.front() == '/' || base_dir.empty()) return file;
    return base_dir + "/" + file;
}

// Holds references only, so the directory name, the registry and the script must outlive it. Steps
// are appended as their lines are read, and those before a faulty line stay in the script.
class Parser {
   public:
    Parser(const std::string& base_dir, const SimRegistry& registry, SimScript& script)
        : base_dir_(base_dir), registry_(registry), script_(script) {}

    // Takes a line of the scenario at depth 0 or a line from an expansion at a greater depth.
    // `number` is the scenario's line in both cases, so expanded steps are reported under the line
    // that caused them.
    bool line(const std::string& text, int number, int depth, std::string& error) {
        std::vector<Word> words;
        if (!split_words(text, words, error)) return false;
        if (words.empty()) return true;
        ScriptStep step;
        step.line = number;
        // At least one word was found, so there is a first character that is not a blank. The loop
        // below drops the carriage return of files with CRLF line ends.
        step.source = text.substr(text.find_first_not_of(" \t"));
        while (!step.source.empty() && (step.source.back() == '\r' || step.source.back() == ' ')) {
            step.source.pop_back();
        }
        const std::string& keyword = words[0].text;
        std::vector<Word> args(words.begin() + 1, words.end());
        bool good = false;
        if (words[0].quoted) {
            error = "a step begins with a keyword";
            return false;
        } else if (keyword == "send") {
            good = send(args, step, error);
        } else if (keyword == "expect") {
            good = expect(args, step, error);
        } else if (keyword == "wait-idle") {
            step.kind = ScriptStep::Kind::kWaitIdle;
            step.ms = kScriptIdleMs;
            good = optional_duration(args, step, error);
        } else if (keyword == "wait-for") {
            step.kind = ScriptStep::Kind::kWaitFor;
            good = one_mnemonic(args, step, error);
        } else if (keyword == "pause") {
            step.kind = ScriptStep::Kind::kPause;
            // optional_duration() would accept a missing argument, so the empty case is caught
            // before it and gets its message on the next line.
            good = !args.empty() && optional_duration(args, step, error);
            if (args.empty()) error = "pause wants a DURATION";
        } else if (const SimScriptStepKind* kind = registry_.find_step(keyword)) {
            // Returns without storing `step`, as the expansion adds its own steps through line().
            // Built-in keywords are compared first, so a topic cannot replace one of them.
            return expand(*kind, args, number, depth, error);
        } else {
            error = "unknown step \"" + keyword + "\"";
        }
        if (good) script_.steps.push_back(std::move(step));
        return good;
    }

   private:
    bool send(const std::vector<Word>& args, ScriptStep& step, std::string& error) {
        if (args.empty()) {
            error = "send wants a MNEMONIC";
            return false;
        }
        // The form with a star has to be tried first, because mnemonic() would refuse its five
        // characters as an error.
        if (series_mnemonic(args[0], step)) {
            step.kind = ScriptStep::Kind::kSendSeries;
            return series_pieces(args, step, error);
        }
        step.kind = ScriptStep::Kind::kSend;
        if (!mnemonic(args[0], step, error)) return false;
        return parse_fields(step.mnemonic, {args.begin() + 1, args.end()}, step.payload, error);
    }

    bool expect(const std::vector<Word>& args, ScriptStep& step, std::string& error) {
        if (args.empty()) {
            error = "expect wants a MNEMONIC";
            return false;
        }
        if (series_mnemonic(args[0], step)) {
            step.kind = ScriptStep::Kind::kExpectSeries;
            if (args.size() > 2) {
                error = "expect MNEMONIC* takes one FILE at most";
                return false;
            }
            // Only the path is kept here. The player writes the file once the series has ended
            // well.
            if (args.size() == 2) step.file = resolve(base_dir_, args[1].text);
            return true;
        }
        step.kind = ScriptStep::Kind::kExpect;
        if (!mnemonic(args[0], step, error)) return false;
        std::vector<Word> fields(args.begin() + 1, args.end());
        // The mark counts only unquoted and in last place; "..." in quotes is a text of three
        // dots. It is removed before the fields are parsed, so "T_ER 55 ..." still has one field
        // and gets its class byte.
        if (!fields.empty() && !fields.back().quoted && fields.back().text == kPrefixMark) {
            step.prefix = true;
            fields.pop_back();
        }
        // "expect T_ER ..." has no field left but counts as given: an empty beginning, which a
        // T_ER with any payload meets.
        step.payload_given = !fields.empty() || args.size() > 1;
        return parse_fields(step.mnemonic, fields, step.payload, error);
    }

    // Wants a whole mnemonic plus the star. "T_E*" is only four characters long and so is a plain
    // mnemonic, as a star is a valid character in one.
    bool series_mnemonic(const Word& w, ScriptStep& step) {
        if (w.quoted || w.text.size() != kLinkMnemonicLength + 1 || w.text.back() != '*') {
            return false;
        }
        step.mnemonic = w.text.substr(0, kLinkMnemonicLength);
        return sim_valid_mnemonic(step.mnemonic);
    }

    bool mnemonic(const Word& w, ScriptStep& step, std::string& error) {
        if (w.quoted || !sim_valid_mnemonic(w.text)) {
            error = "\"" + w.text + "\" is no mnemonic (four characters)";
            return false;
        }
        step.mnemonic = w.text;
        return true;
    }

    bool one_mnemonic(const std::vector<Word>& args, ScriptStep& step, std::string& error) {
        if (args.size() != 1) {
            error = "wait-for wants one MNEMONIC";
            return false;
        }
        return mnemonic(args[0], step, error);
    }

    // Without an argument step.ms keeps what the caller put there, which is how wait-idle gets its
    // default.
    bool optional_duration(const std::vector<Word>& args, ScriptStep& step, std::string& error) {
        if (args.size() > 1 ||
            (args.size() == 1 && !sim_parse_duration_ms(args[0].text, step.ms))) {
            error = "a DURATION such as 500ms or 2s";
            return false;
        }
        return true;
    }

    bool series_pieces(const std::vector<Word>& args, ScriptStep& step, std::string& error) {
        unsigned long long piece = kMaxPiece;
        // A piece of 0 is refused because the loop below moves on by `piece` and would never end.
        if (args.size() < 2 || args.size() > 3 ||
            (args.size() == 3 && (!parse_unsigned(args[2].text, kMaxPiece, piece) || piece == 0))) {
            error = "send MNEMONIC* wants a FILE and a PIECE from 1 to 252";
            return false;
        }
        const std::string path = resolve(base_dir_, args[1].text);
        std::ifstream in(path, std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        // The input stream is tested, not `data`: copying an empty file sets the fail state of
        // `data` alone. An empty file is therefore accepted and gives no pieces.
        if (!in) {
            error = "cannot read " + path;
            return false;
        }
        const std::string bytes = data.str();
        // The last piece takes what is left: 600 bytes in pieces of 252 give 252, 252 and 96.
        for (std::size_t i = 0; i < bytes.size(); i += piece) {
            step.pieces.emplace_back(
                bytes.begin() + static_cast<std::ptrdiff_t>(i),
                bytes.begin() +
                    static_cast<std::ptrdiff_t>(std::min<std::size_t>(i + piece, bytes.size())));
        }
        return true;
    }

    bool expand(const SimScriptStepKind& kind, const std::vector<Word>& args, int number, int depth,
                std::string& error) {
        // Topic steps at depths 0 to 3 may expand and one at depth 4 is refused, so a topic that
        // gives its own keyword ends in an error instead of endless recursion.
        if (depth >= kMaxExpansionDepth) {
            error = std::string("step ") + kind.keyword + " expands too deep";
            return false;
        }
        std::vector<std::string> words;
        // The topic receives the bare texts and cannot tell whether a word was quoted.
        for (const Word& w : args) words.push_back(w.text);
        std::vector<std::string> lines;
        if (!kind.expand(words, lines, error)) {
            error = std::string(kind.usage) + ": " + error;
            return false;
        }
        for (const std::string& l : lines) {
            // Goes back into line(), so expanded lines meet the same checks as written ones. On an
            // error each level puts its keyword and the line it gave in front of the message.
            if (!line(l, number, depth + 1, error)) {
                error = std::string(kind.keyword) + " gives \"" + l + "\": " + error;
                return false;
            }
        }
        return true;
    }

    const std::string& base_dir_;
    const SimRegistry& registry_;
    SimScript& script_;
};

}  // namespace

bool sim_parse_script(const std::string& text, const std::string& base_dir,
                      const SimRegistry& registry, SimScript& script, std::string& error) {
    Parser parser(base_dir, registry, script);
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank and comment lines count too, so the number agrees with what an editor shows.
        ++number;
        if (!parser.line(line, number, 0, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

bool sim_load_script(const std::string& path, const SimRegistry& registry, SimScript& script,
                     std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        error = "cannot read the script " + path;
        return false;
    }
    std::string::size_type slash = path.rfind('/');
    // "runs/a.txt" gives "runs" and "a.txt" gives ".". For "/a.txt" the part before the slash is
    // empty and becomes "/" below, as resolve() would take an empty base to mean no base at all.
    std::string base_dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (base_dir.empty()) base_dir = "/";
    if (!sim_parse_script(text.str(), base_dir, registry, script, error)) {
        error = path + " " + error;
        return false;
    }
    return true;
}

// The text must hold no quote of its own, since split_words() ends a text at the first one it
// meets.
std::string sim_script_quote(const std::string& text) {
    return "\"" + text + "\"";
}

// Adds no class byte, unlike parse_fields(): "55" is the single byte 0x37 whatever telegram it
// belongs to. Bytes of fields before a faulty one stay in `bytes`.
bool sim_parse_field_text(const std::string& text, SimBytes& bytes, std::string& error) {
    std::vector<Word> words;
    if (!split_words(text, words, error)) return false;
    for (const Word& w : words) {
        if (!parse_field(w, bytes, error)) return false;
    }
    return true;
}
