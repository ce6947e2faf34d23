// SPDX-License-Identifier: Apache-2.0
// Replies of a control gone wrong, given byte for byte by the simulator (--reply): too short,
// too long, counts that run past the data. Each operation refuses them with its code, leaves its
// outputs as they were, and reads or writes nothing outside its buffers (these tests also run
// under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "remote/access.h"
#include "remote/lb_queue.h"
#include "remote/lb_records.h"
#include "remote/screen_dump.h"
#include "remote/status.h"
#include "remote/td_capture.h"
#include "remote/windows.h"
#include "testkit/bytes.h"
#include "tests/e2e/sim_link.h"

namespace {

// Feeds malformed and extreme replies to the library's read operations and checks the code each
// returns and what it leaves behind. The two helpers write reply bytes as hex text, a table pairs
// such replies with an operation, and one loop gives each row a new simulator and link. The window
// list and the record queue belong to the library and outlive a row, so they are emptied between
// rows and after each test. The last test takes a valid notice to its upper limit instead.
std::string hex_bytes(std::size_t count, const char* byte = "00") {
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) hex += byte;
    return hex;
}

// S_WD of a window of fields at 0,0 of size 0 x 0 with `count` fields, then `positions`
// positions (x = 1, 2, ..., y = 0).
std::string field_window(int count, int positions) {
    char text[16];
    // Two digits make one byte, so the count must stay within 0 to 255; 256 would print as 100 and
    // shift what follows by half a byte.
    std::snprintf(text, sizeof text, "%02x", count);
    std::string t = "S_WD:01" + hex_bytes(12) + text;
    for (int i = 1; i <= positions; ++i) {
        // A position takes four bytes, high byte first: i = 59 gives 003b0000. With the 18 bytes
        // before them, mnemonic included, 59 positions make 254 bytes, and a 60th would make 258.
        std::snprintf(text, sizeof text, "%04x0000", i);
        t += text;
    }
    return t;
}

class HostileRepliesE2e : public SimLinkTest {
   protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        win_free_lists();
    }
    void TearDown() override {
        win_free_lists();
        // This also runs after a test that opened no queue, so closing must allow that.
        cmd_lb_queue_close();
        SimLinkTest::TearDown();
    }
};

TEST_F(HostileRepliesE2e, OperationsRefuseWhatDoesNotFit) {
    // For S_ST, S_LB and S_SW a reply that is too long gives kLinkBlockTooLarge and one too short
    // kLinkFormatError. The lambdas return a code, so they check with EXPECT; ASSERT needs a void
    // function.
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // --reply arguments
        std::uint16_t result;
        std::function<std::uint16_t()> run;  // runs the operation, checks its outputs
    } cases[] = {
        {"S_ST short",
         {"R_ST=S_ST:0001"},
         kLinkFormatError,
         [] {
             // The 7 marks an output as untouched. The reply holds the word 1 and no status bytes,
             // so a word stored before the length check would show.
             std::uint16_t word = 7;
             std::uint8_t bytes[kCmdStatusByteCount] = {7};
             std::uint16_t result = cmd_read_status(word, bytes);
             EXPECT_EQ(word, 7);
             EXPECT_EQ(bytes[0], 7);
             return result;
         }},
        {"S_ST long",
         {"R_ST=S_ST:" + hex_bytes(13)},
         kLinkBlockTooLarge,
         [] {
             std::uint16_t word = 7;
             std::uint8_t bytes[kCmdStatusByteCount] = {7};
             std::uint16_t result = cmd_read_status(word, bytes);
             EXPECT_EQ(word, 7);
             return result;
         }},
        {"S_SS without its byte",
         {"R_SS=S_SS"},
         kLinkFormatError,
         [] {
             std::uint8_t state = 7;
             std::uint16_t result = cmd_read_screen_state(state);
             EXPECT_EQ(state, 7);
             return result;
         }},
        {"S_LB short",
         {"R_LB=S_LB:00"},
         kLinkFormatError,
         [] {
             // The queue is opened first so that a wrongly accepted record would have a place to
             // go; the get below must then give 1, for nothing queued.
             EXPECT_EQ(cmd_lb_queue_open(), 0);
             std::uint16_t result = cmd_read_lb_records(0);
             LbRecord out;
             EXPECT_EQ(cmd_lb_queue_get(out), 1) << "a short record was queued";
             return result;
         }},
        {"S_LB long",
         {"R_LB=S_LB:" + hex_bytes(87)},
         kLinkBlockTooLarge,
         [] {
             EXPECT_EQ(cmd_lb_queue_open(), 0);
             return cmd_read_lb_records(0);
         }},
        {"S_WD of a text window without its fields",
         {"R_WD=S_WD:05"},
         kPcTelegramNotExpected,
         [] { return cmd_read_window_definition(4); }},
        {"S_WD with more positions than fields",
         {"R_WD=" + field_window(2, 5) + ",T_FD"},
         kLinkOk,
         [] {
             std::uint16_t result = cmd_read_window_definition(4);
             const CtrlWindow* w = win_find(4);
             EXPECT_TRUE(w && w->field_count == 2 && w->fields[0].x == 1 && w->fields[1].x == 2);
             return result;
         }},
        {"S_WD with fewer positions than fields",
         {"R_WD=" + field_window(255, 1) + ",T_FD"},
         kLinkOk,
         [] {
             std::uint16_t result = cmd_read_window_definition(4);
             const CtrlWindow* w = win_find(4);
             // The one position goes to the first field; the last of the 255 has none and must
             // read x = 0, not bytes from beyond the telegram.
             EXPECT_TRUE(w && w->field_count == 255 && w->fields[0].x == 1 &&
                         w->fields[254].x == 0);
             return result;
         }},
        {"S_WD of the most positions a telegram holds",
         {"R_WD=" + field_window(59, 59) + ",T_FD"},
         kLinkOk,
         [] {
             std::uint16_t result = cmd_read_window_definition(4);
             const CtrlWindow* w = win_find(4);
             EXPECT_TRUE(w && w->field_count == 59 && w->fields[58].x == 59);
             return result;
         }},
        {"S_SW short",
         {"R_SW=S_SW:03"},
         kLinkFormatError,
         [] { return cmd_read_window_states(0); }},
        {"S_SW long",
         {"R_SW=S_SW:030405"},
         kLinkBlockTooLarge,
         [] { return cmd_read_window_states(0); }},
        {"S_SE without a piece",
         {"R_SE=S_SE:01"},
         kLinkFormatError,
         [] { return cmd_read_window_contents(0); }},
        {"S_SE of the mnemonic alone",
         {"R_SE=S_SE"},
         kLinkFormatError,
         [] { return cmd_read_window_contents(0); }},
        {"S_SE whose unit count runs past its data",
         {"R_WD=" + field_window(1, 1) + ",T_FD", "R_SE=S_SE:040001ff0000"},
         kLinkFormatError,
         [] {
             // Contents go into the fields of a known window, so the definition is read first. The
             // reply then claims 0xff = 255 units, 510 bytes at two each, but only two bytes
             // follow.
             EXPECT_EQ(cmd_read_window_definition(4), kLinkOk);
             std::uint16_t result = cmd_read_window_contents(0);
             const CtrlWindow* w = win_find(4);
             EXPECT_TRUE(w && w->fields[0].data_length == 0 && !w->fields[0].data);
             return result;
         }},
        {"S_SE that fills a field",
         {"R_WD=" + field_window(1, 1) + ",T_FD",
          "R_SE=S_SE:040001" + std::string("7c") + hex_bytes(248, "ab") + ",T_FD"},
         kLinkOk,
         [] {
             EXPECT_EQ(cmd_read_window_definition(4), kLinkOk);
             std::uint16_t result = cmd_read_window_contents(0);
             const CtrlWindow* w = win_find(4);
             // data_length counts units while data is indexed by bytes: 0x7c is 124 units, so 248
             // bytes, the last at index 247.
             EXPECT_TRUE(w && w->fields[0].data_length == 124 && w->fields[0].data[247] == 0xab);
             return result;
         }},
        // Three bytes are no T_FD, whatever the buffer held before them.
        {"S_SD series ended by a telegram shorter than a mnemonic",
         {"R_SD=S_SD:0255,545f46"},
         kLinkUnexpected,
         [] {
             ImgMemoryStream out(1 << 16);
             return cmd_read_screen_dump(out, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& reply : c.replies) args.insert(args.end(), {"--reply", reply});
        SimControl sim(args, root_.path());
        open_link(sim);
        EXPECT_EQ(c.run(), c.result);
        close_link();
        // Without this a later row could find window 4 as an earlier row defined it, and check the
        // wrong fields.
        win_free_lists();
        cmd_lb_queue_close();
    }
}

// The longest notice a telegram carries fills the caller's buffer to its last byte.
TEST_F(HostileRepliesE2e, LongestNoticeFillsTheBufferExactly) {
    SimControl sim({"--td-length", std::to_string(kCmdTdBufferSize)}, root_.path());
    open_link(sim);
    ASSERT_EQ(cmd_login("DATA"), kLinkOk);
    // A heap block of the exact size lets AddressSanitizer report a write even one byte past its
    // end.
    auto buffer = std::make_unique<std::uint8_t[]>(kCmdTdBufferSize);
    std::uint16_t length = 0;
    // The notice is written through these pointers later, while telegrams are dispatched, so
    // buffer and length must live until the capture is turned off below.
    ASSERT_EQ(cmd_td_capture(true, buffer.get(), &length), kLinkOk);
    EXPECT_TRUE(dispatch_until([&] { return length != 0; }));
    ASSERT_EQ(length, kCmdTdBufferSize);
    for (std::size_t i = 0; i < kCmdTdBufferSize; ++i) {
        // The pattern starts at 1, so even the first byte differs from the zeros that make_unique
        // put there; the cast would wrap 256 to 0.
        EXPECT_EQ(buffer[i], static_cast<std::uint8_t>(1 + i)) << i;
    }
    EXPECT_EQ(cmd_td_capture(false, nullptr, nullptr), kLinkOk);
}

}  // namespace
