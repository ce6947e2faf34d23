// SPDX-License-Identifier: Apache-2.0
#include "remote/info_requests.h"

#include <algorithm>
#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "local/files.h"
#include "remote/byte_order.h"
#include "remote/request.h"

namespace {

// Asks the control for information by type and unpacks its replies. request_info fills a Reply on
// the caller's stack; the operation then checks lengths against its layout before it writes an
// output, and reads texts through text_length_at. For type 10, cmd_ri10_pbs_file chains
// cmd_ri10_list, which checks the texts and derives the file name, with cmd_ri10_write, which
// makes the file.
constexpr char kRequest[] = "R_RI";
constexpr char kReply[] = "S_RI";
constexpr std::uint16_t kRequestLength = 5;

constexpr std::uint8_t kTypeValue = 1;
constexpr std::uint8_t kTypeText2 = 2;
constexpr std::uint8_t kTypeText3 = 3;
constexpr std::uint8_t kTypeText4 = 4;
constexpr std::uint8_t kTypeRecord5 = 5;
constexpr std::uint8_t kTypeRecord6 = 6;
constexpr std::uint8_t kTypeText7 = 7;
constexpr std::uint8_t kTypeList10 = 10;

// Offsets in the replies.
constexpr std::size_t kPayload = 4;
constexpr std::size_t kValueEnd = kPayload + 4;
constexpr std::size_t kRecord5Values = 6;
constexpr std::size_t kRecord5TwoBytes = 34;
constexpr std::size_t kRecord5Byte37 = 37;
constexpr std::size_t kRecord5Value38 = 38;
constexpr std::size_t kRecord5Byte42 = 42;
constexpr std::size_t kRecord5Text = 43;
// Whatever follows the record fits a text output.
static_assert(kLinkBufferSize - kRecord5Text < kCmdInfoTextSize);
constexpr std::size_t kRecord6First = 4;
constexpr std::size_t kRecord6Second = 5;
constexpr std::size_t kRecord6Text = 6;

struct Reply {
    std::uint8_t bytes[kLinkBufferSize];
    std::uint16_t length;
};

std::uint16_t request_info(std::uint8_t type, Reply& reply) {
    std::uint8_t request[kRequestLength];
    std::memcpy(request, kRequest, kCmdMnemonicLength);
    request[kCmdMnemonicLength] = type;
    cmd_expect_reply(reply.bytes, kReply);
    // Goes in as the buffer's capacity; after a successful transaction the callers read it as the
    // reply's length.
    reply.length = kLinkBufferSize;
    return link_transact(request, kRequestLength, reply.bytes, reply.length);
}

std::uint32_t value_at(const Reply& reply, std::size_t offset) {
    return cmd_get_be32(reply.bytes + offset);
}

// The characters of the reply's text from `offset` on: up to its zero byte, never past the
// reply's end.
std::size_t text_length_at(const Reply& reply, std::size_t offset) {
    // Without this, an offset past the end would make the subtraction below negative and, as a
    // size, huge.
    if (offset >= reply.length) return 0;
    const std::uint8_t* text = reply.bytes + offset;
    const void* zero = std::memchr(text, 0, reply.length - offset);
    return zero ? static_cast<const std::uint8_t*>(zero) - text : reply.length - offset;
}

void copy_text(const Reply& reply, std::size_t offset, std::size_t length, char* text) {
    std::memcpy(text, reply.bytes + offset, length);
    text[length] = '\0';
}

std::uint16_t text_of_type(std::uint8_t type, char* text) {
    Reply reply;
    std::uint16_t result = request_info(type, reply);
    if (result != kLinkOk) return result;
    std::size_t length = text_length_at(reply, kPayload);
    // Equality is refused too: 252 characters would leave no room for the zero byte.
    if (length >= kCmdInfoTextSize) return kLinkFormatError;
    copy_text(reply, kPayload, length, text);
    return kLinkOk;
}

// A name the ".PBS" file may take: a bare name of the current directory.
bool is_bare_name(const char* name, std::size_t length) {
    if (length == 0 || length > kCmdPbsNameLength || name[0] == '.') return false;
    for (std::size_t i = 0; i < length; ++i) {
        // As unsigned, bytes from 0x80 up pass; as a signed char they would be negative and fall
        // under the control character test.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// "A.B.C" gives "A.PBS" and "AB" gives "AB.PBS". The name must have passed is_bare_name: that
// bounds the stem to 21 characters, which the output has room for along with the extension and its
// zero byte.
void name_pbs_file(const char* name, std::size_t length, char* file_name) {
    const void* dot = std::memchr(name, '.', length);
    std::size_t stem = dot ? static_cast<const char*>(dot) - name : length;
    std::memcpy(file_name, name, stem);
    std::memcpy(file_name + stem, kCmdPbsExtension, sizeof kCmdPbsExtension);
}

}  // namespace

std::uint16_t cmd_ri1_value() {
    Reply reply;
    std::uint16_t result = request_info(kTypeValue, reply);
    if (result != kLinkOk) return result;
    if (reply.length < kValueEnd) return kLinkFormatError;
    link_msg_value = value_at(reply, kPayload);
    link_msg_value_ready = 1;
    return kLinkOk;
}

std::uint16_t cmd_ri2_text(char* text) {
    return text_of_type(kTypeText2, text);
}

std::uint16_t cmd_ri3_text(char* text) {
    return text_of_type(kTypeText3, text);
}

std::uint16_t cmd_ri4_text(char* text) {
    return text_of_type(kTypeText4, text);
}

std::uint16_t cmd_ri7_text(char* text) {
    return text_of_type(kTypeText7, text);
}

std::uint16_t cmd_ri5_record(std::uint16_t& number, std::uint8_t& byte37, std::uint32_t* values,
                             int count, std::uint32_t& value38, std::uint8_t& byte42, char* text,
                             std::uint8_t* two_bytes) {
    Reply reply;
    std::uint16_t result = request_info(kTypeRecord5, reply);
    if (result != kLinkOk) return result;
    // Byte 42 is the last fixed field, so 43 bytes cover the fixed reads below; a reply of just 43
    // has an empty text.
    if (reply.length < kRecord5Text) return kLinkFormatError;
    std::size_t text_length = text_length_at(reply, kRecord5Text);

    number = cmd_get_be16(reply.bytes + kPayload);
    byte37 = reply.bytes[kRecord5Byte37];
    int wanted = std::clamp(count, 0, kCmdInfoValueCount);
    // Value i starts at byte 6 + 4 * i, so the five fill bytes 6 to 25.
    for (int i = 0; i < wanted; ++i) values[i] = value_at(reply, kRecord5Values + 4 * i);
    value38 = value_at(reply, kRecord5Value38);
    byte42 = reply.bytes[kRecord5Byte42];
    copy_text(reply, kRecord5Text, text_length, text);
    std::memcpy(two_bytes, reply.bytes + kRecord5TwoBytes, 2);
    return kLinkOk;
}

std::uint16_t cmd_ri6_record(char* text, std::size_t size, std::uint16_t& second,
                             std::uint16_t& first) {
    Reply reply;
    std::uint16_t result = request_info(kTypeRecord6, reply);
    if (result != kLinkOk) return result;
    if (reply.length < kRecord6Text) return kLinkFormatError;
    first = reply.bytes[kRecord6First];
    second = reply.bytes[kRecord6Second];
    // Must come before size - 1, which would wrap to a huge limit for a size of 0.
    if (size == 0) return kLinkOk;
    // The caller's size bounds the text: a longer one is cut to it.
    std::size_t length = std::min(text_length_at(reply, kRecord6Text), size - 1);
    copy_text(reply, kRecord6Text, length, text);
    return kLinkOk;
}

std::uint16_t cmd_ri10_list(CmdPbsList& list) {
    Reply reply;
    std::uint16_t result = request_info(kTypeList10, reply);
    if (result != kLinkOk) return result;
    // Built aside so that a refused reply leaves the caller's list as it was, save for
    // refused_name.
    CmdPbsList taken;
    if (reply.length <= kPayload + 1) {
        list = taken;  // nothing to write
        return kLinkOk;
    }

    // Every text up to its zero byte or the reply's end; a last one that is empty is none.
    std::size_t offset = kPayload;
    std::size_t stored = 0;
    while (offset < reply.length) {
        std::size_t length = text_length_at(reply, offset);
        bool last = offset + length + 1 >= reply.length;
        // An empty text at the end is dropped only once the file name is in. "A", "B", "" gives
        // two lines, but "A", "" keeps the empty text as the name, which is_bare_name then
        // refuses.
        if (length == 0 && last && taken.line_count >= 2) break;
        // Each text uses up at least one reply byte, so line_at cannot overflow.
        taken.line_at[taken.line_count++] = static_cast<std::uint16_t>(stored);
        std::memcpy(taken.texts + stored, reply.bytes + offset, length);
        // Added even where the reply ended without a zero byte; as the payload starts at byte 4,
        // `texts` still has room for it.
        taken.texts[stored + length] = '\0';
        stored += length + 1;
        offset += length + 1;
    }
    if (taken.line_count < 2) return kCtlCannotOpen;  // no file name came
    if (std::strlen(taken.line(0)) > kCmdPbsHeadLength) return kLinkFormatError;
    const char* name = taken.line(1);
    std::size_t name_length = std::strlen(name);
    if (!is_bare_name(name, name_length)) {
        // `taken` is discarded on this path, so the name goes straight into the caller's list.
        std::memcpy(list.refused_name, name, name_length + 1);
        return kCtlCannotOpen;
    }
    name_pbs_file(name, name_length, taken.file_name);
    // Replaces the whole list, so a refused_name left from an earlier call is emptied as well.
    list = taken;
    return kLinkOk;
}

std::uint16_t cmd_ri10_pbs_file() {
    CmdPbsList list;
    std::uint16_t result = cmd_ri10_list(list);
    if (result != kLinkOk) return result;
    return cmd_ri10_write(list);
}

std::uint16_t cmd_ri10_write(const CmdPbsList& list) {
    if (list.line_count == 0) return kLinkOk;
    LocNewFile file;
    if (loc_new_file_open(loc_host_root(), list.file_name, true, file) != LocError::Ok) {
        return kCtlCannotOpen;
    }
    for (std::size_t i = 0; i < list.line_count; ++i) {
        if (std::fputs(list.line(i), file.stream) == EOF || std::fputc('\n', file.stream) == EOF) {
            loc_new_file_discard(file);
            return kCtlCannotOpen;
        }
    }
    // Stdio buffers the lines, so a full disk may go unnoticed by fputs and fputc; the commit's
    // result therefore decides too.
    return loc_new_file_commit(file) == LocError::Ok ? kLinkOk : kCtlCannotOpen;
}
