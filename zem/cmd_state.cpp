// SPDX-License-Identifier: Apache-2.0
// The small requests: the control's status word, its information requests and a text message
// to the control.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "display/display.h"
#include "link/errors.h"
#include "link/link.h"
#include "remote/info_requests.h"
#include "remote/messages.h"
#include "remote/status.h"
#include "tool/control_text.h"
#include "zem/commands.h"
#include "zem/from_control.h"
#include "zem/run.h"

namespace {

// The information type that is a list of lines.
constexpr int kListType = 10;

using Json = nlohmann::ordered_json;

// A text of the control, printable on the PC's terminal (tool/control_text.h).
std::string shown(const char* text) {
    // A text that fills its whole field has no terminating null, so the search for the end stops
    // at kCmdInfoTextSize. Whatever else is passed through here is cut at the same length.
    return tool_control_text(std::string(text, strnlen(text, kCmdInfoTextSize)));
}

// One JSON object on a line, as the other commands' --json print them.
void print_json(const Json& object) {
    // Indent -1 keeps the object on one line. With the replace handler a byte sequence that is not
    // valid UTF-8 is printed as the replacement character, where the default handler would throw.
    std::printf("%s\n", object.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

// The bytes become JSON numbers, so 0x1f is shown as 31. Starting from Json::array() gives [] for
// a count of zero, not null.
Json byte_array(const std::uint8_t* bytes, std::size_t count) {
    Json array = Json::array();
    for (std::size_t i = 0; i < count; ++i) array.push_back(bytes[i]);
    return array;
}

// The name comes first and each byte brings its own leading space: the bytes 0x0a and 0xff under
// "bytes" give "bytes 0a ff".
void print_hex_line(const char* name, const std::uint8_t* bytes, std::size_t count) {
    std::printf("%s", name);
    for (std::size_t i = 0; i < count; ++i) std::printf(" %02x", bytes[i]);
    std::printf("\n");
}

// The request to send is passed in as a function, which lets info types 2, 3, 4 and 7 share this
// code. The function is told no size, so it must not write more than kCmdInfoTextSize bytes.
std::uint16_t print_text_type(std::uint16_t (*read)(char*), bool json) {
    char text[kCmdInfoTextSize] = {};
    std::uint16_t result = read(text);
    if (result != kLinkOk) return result;
    if (json) {
        // JSON gets the text converted to UTF-8 without the terminal filter of shown(), as dump()
        // escapes control characters itself.
        print_json(
            Json{{"text", tool_latin1_to_utf8(std::string(text, strnlen(text, sizeof text)))}});
    } else {
        std::printf("%s\n", shown(text).c_str());
    }
    return result;
}

// The fields of record 5 as one JSON object.
void print_record5_json(std::uint16_t number, const std::uint32_t* values,
                        const std::uint8_t* two_bytes, std::uint8_t byte37, std::uint32_t value38,
                        std::uint8_t byte42, const char* text) {
    // The caller's array must hold kCmdInfoValueCount values. The ordered JSON type prints the
    // keys below in the order they are written.
    Json array = Json::array();
    for (std::size_t i = 0; i < kCmdInfoValueCount; ++i) array.push_back(values[i]);
    print_json(
        Json{{"number", number},
             {"values", array},
             {"bytes34", byte_array(two_bytes, 2)},
             {"byte37", byte37},
             {"value38", value38},
             {"byte42", byte42},
             {"text", tool_latin1_to_utf8(std::string(text, strnlen(text, kCmdInfoTextSize)))}});
}

std::uint16_t print_record5(bool json) {
    std::uint16_t number = 0;
    std::uint8_t byte37 = 0, byte42 = 0;
    std::uint32_t values[kCmdInfoValueCount] = {};
    std::uint32_t value38 = 0;
    char text[kCmdInfoTextSize] = {};
    std::uint8_t two_bytes[2] = {};
    std::uint16_t result = cmd_ri5_record(number, byte37, values, kCmdInfoValueCount, value38,
                                          byte42, text, two_bytes);
    // Nothing is printed before the request has succeeded, so a script never sees half a record.
    if (result != kLinkOk) return result;
    if (json) {
        print_record5_json(number, values, two_bytes, byte37, value38, byte42, text);
        return kLinkOk;
    }
    std::printf("number %u\nvalues", number);
    // The cast makes the argument fit %lu on platforms where a 32-bit integer is not an unsigned
    // long.
    for (std::uint32_t value : values) std::printf(" %lu", static_cast<unsigned long>(value));
    std::printf("\n");
    print_hex_line("bytes34", two_bytes, sizeof two_bytes);
    std::printf("byte37 %u\nvalue38 %lu\nbyte42 %u\ntext %s\n", byte37,
                static_cast<unsigned long>(value38), byte42, shown(text).c_str());
    return kLinkOk;
}

std::uint16_t print_record6(bool json) {
    char text[kCmdInfoTextSize] = {};
    std::uint16_t first = 0, second = 0;
    // The call takes `second` before `first`. Both are 16-bit integers, so the compiler would not
    // notice if they were swapped.
    std::uint16_t result = cmd_ri6_record(text, sizeof text, second, first);
    if (result == kLinkOk && json) {
        print_json(
            Json{{"first", first},
                 {"second", second},
                 {"text", tool_latin1_to_utf8(std::string(text, strnlen(text, sizeof text)))}});
    } else if (result == kLinkOk) {
        std::printf("first %u\nsecond %u\ntext %s\n", first, second, shown(text).c_str());
    }
    return result;
}

// A name the control sent, for a message: control characters as \xNN, so that none reaches
// the terminal.
std::string quoted_name(const char* name) {
    std::string plain;
    for (const char* c = name; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        // The comparison is made on an unsigned byte: with a signed char, 0xe4 would be negative
        // and count as a control character. An ESC byte becomes the four characters \x1b, while
        // bytes from 0x80 up are left to shown().
        if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            plain += escape;
        } else {
            plain += *c;
        }
    }
    return "\"" + shown(plain.c_str()) + "\"";
}

// The type 10 list on standard output, and its ".PBS" file in the working directory, as the
// library writes it. A file name that would reach outside the directory is refused by name.
std::uint16_t print_list10(ZemRun& run) {
    CmdPbsList list;
    std::uint16_t result = cmd_ri10_list(list);
    // One result code covers two cases, and refused_name tells them apart: it is set when a name
    // came but was refused, and empty when the list named no file. This test must therefore stand
    // before the plain one below.
    if (result == kCtlCannotOpen && list.refused_name[0] != '\0') {
        run.report_text("the control's file name " + quoted_name(list.refused_name) +
                        " is no bare file name of this directory: nothing written");
        return kZemReported;
    }
    if (result == kCtlCannotOpen) {
        run.report_text("the control's list holds no file name: nothing written");
        return kZemReported;
    }
    if (result != kLinkOk) return result;
    // The lines are printed before the file is written, so they are still seen when the writing
    // fails.
    for (std::size_t i = 0; i < list.line_count; ++i) {
        std::printf("%s\n", shown(list.line(i)).c_str());
    }
    // An empty list counts as success and creates no file.
    if (list.line_count == 0) return kLinkOk;
    if (cmd_ri10_write(list) != kLinkOk) {
        run.report_text(std::string("cannot write ") + list.file_name);
        return kZemLocalFailed;
    }
    // Quiet drops only this confirmation; the failures above are reported regardless.
    if (!run.common().quiet) run.report_text(std::string("wrote ") + list.file_name);
    return kLinkOk;
}

// status
class StatusCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_flag("--json", json_, "one JSON object, for scripts");
    }
    std::uint16_t run(ZemRun& run) override;

   private:
    bool json_ = false;
};

std::uint16_t StatusCommand::run(ZemRun&) {
    std::uint16_t word = 0;
    std::uint8_t bytes[kCmdStatusByteCount] = {};
    std::uint16_t result = cmd_read_status(word, bytes);
    if (result != kLinkOk) return result;
    if (json_) {
        // JSON has no hexadecimal numbers, so a word shown as 0x001f in the plain output is 31
        // here.
        print_json(Json{{"word", word}, {"bytes", byte_array(bytes, sizeof bytes)}});
        return kLinkOk;
    }
    std::printf("word 0x%04x\n", word);
    print_hex_line("bytes", bytes, sizeof bytes);
    return kLinkOk;
}

// info TYPE
class InfoCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("TYPE", type_, "the kind of information: 1 to 7, or 10")
            ->required()
            ->check(CLI::IsMember({1, 2, 3, 4, 5, 6, 7, 10}));
        app.add_flag("--json", json_, "one JSON object, for scripts (types 1 to 7)");
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    int type_ = 0;
    bool json_ = false;
};

ZemPrepared InfoCommand::prepare(ZemRun& run) {
    // Type 10 also writes a file and has no JSON form, so the combination is refused as a usage
    // error before anything is asked of the control.
    if (json_ && type_ == kListType) {
        run.report_text("--json: info 10 prints its lines as they are");
        return ZemPrepared::kUsage;
    }
    return ZemPrepared::kGo;
}

std::uint16_t InfoCommand::run(ZemRun& run) {
    switch (type_) {
        case 1: {
            // The call returns only a result code; the value itself is left in the global
            // link_msg_value, which is read only after success.
            std::uint16_t result = cmd_ri1_value();
            if (result != kLinkOk) return result;
            if (json_) {
                print_json(Json{{"value", link_msg_value}});
            } else {
                std::printf("%lu\n", static_cast<unsigned long>(link_msg_value));
            }
            return result;
        }
        case 2:
            return print_text_type(cmd_ri2_text, json_);
        case 3:
            return print_text_type(cmd_ri3_text, json_);
        case 4:
            return print_text_type(cmd_ri4_text, json_);
        case 5:
            return print_record5(json_);
        case 6:
            return print_record6(json_);
        case 7:
            return print_text_type(cmd_ri7_text, json_);
        case kListType:
            return print_list10(run);
        default:
            return kCtlBadParameter;
    }
}

// msg TEXT
class MessageCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("TEXT", text_, "the message, at most 127 characters")->required();
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    std::string text_;  // as given (UTF-8); the control's ISO 8859-1 once prepared
};

ZemPrepared MessageCommand::prepare(ZemRun& run) {
    std::string latin1;
    std::string bad;
    if (!tool_utf8_to_latin1(text_, latin1, &bad)) {
        run.report_text("the control's texts cannot hold \"" + bad + "\"");
        return ZemPrepared::kUsage;
    }
    // The text is replaced in place, so this must happen once: a second pass would read ISO 8859-1
    // bytes as UTF-8.
    text_ = latin1;
    // The length is checked after the conversion, when one character is one byte. 127 times "ä" is
    // 254 bytes in UTF-8 but 127 here, and passes.
    if (text_.size() > kCmdMessageTextLength) {
        run.report_text("the message has more than 127 characters");
        return ZemPrepared::kUsage;
    }
    return ZemPrepared::kGo;
}

std::uint16_t MessageCommand::run(ZemRun&) {
    std::uint16_t result = cmd_pc_text(text_.c_str());
    if (result != kLinkOk) return result;
    // The control acknowledges the message later, with X_OK or X_ER among its own telegrams.
    std::uint8_t telegram[kLinkBufferSize];
    // Each pass takes one thing from the control and then looks at the message state again, until
    // it is no longer pending.
    while (link_query_message_state() == kLinkMessagePending) {
        ZemFromControl what = ZemFromControl::kMessages;
        std::uint16_t length = 0;
        result = zem_take_from_control(what, telegram, length);
        // The control may send a request of its own meanwhile. This command serves none, so the
        // request is answered with a refusal and the wait goes on.
        if (result == kLinkOk && what != ZemFromControl::kMessages &&
            zem_is_request(telegram, length)) {
            result = zem_refuse_request();
        }
        if (result != kLinkOk) return result;
    }
    // The state is read before it is cleared, since it is the command's result; clearing it keeps
    // it from being taken for the outcome of a later message.
    std::uint8_t state = link_query_message_state();
    link_clear_message_state();
    return state;
}

}  // namespace

// The command classes are local to this file, so these functions are the way to create them; the
// caller owns the object it gets.
std::unique_ptr<ZemCommand> zem_new_status() {
    return std::make_unique<StatusCommand>();
}

std::unique_ptr<ZemCommand> zem_new_info() {
    return std::make_unique<InfoCommand>();
}

std::unique_ptr<ZemCommand> zem_new_msg() {
    return std::make_unique<MessageCommand>();
}
