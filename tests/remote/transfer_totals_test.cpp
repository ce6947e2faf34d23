// SPDX-License-Identifier: Apache-2.0
// What a file transfer counts: the size of packed text telegrams at the limit, and the line,
// telegram and byte totals that the progress hook gets after each S_FL in both directions.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "remote/request.h"
#include "tests/remote/file_transfer_fixture.h"

namespace {

class TransferTotals : public FileTransferTest {
   protected:
    void SetUp() override {
        FileTransferTest::SetUp();
        seen.clear();
        link_set_progress_observer(&TransferTotals::observe);
    }
    void TearDown() override {
        link_set_progress_observer(nullptr);
        cmd_line_packing = CmdLinePacking::kByOptionWord;
        FileTransferTest::TearDown();
    }

    // (count, bytes) of each file progress report, in order.
    static void observe(const LinkProgress& progress) {
        if (progress.kind == LinkProgressKind::kFile)
            seen.emplace_back(progress.count, progress.bytes);
    }
    static inline std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;

    // The data sizes of the S_FL telegrams the PC sent.
    std::vector<std::size_t> data_sizes() const {
        std::vector<std::size_t> sizes;
        for (const Bytes& t : control.received) {
            if (text_of(t).rfind("S_FL", 0) == 0) sizes.push_back(t.size() - 4);
        }
        return sizes;
    }
};

using Totals = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Packed lines fill a telegram up to 251 data bytes, never 252: a line goes in only while it
// is shorter than the room left (252 at the start of a telegram).
TEST_F(TransferTotals, PackedTelegramReachesTwoHundredFiftyOneAndNoMore) {
    struct Case {
        std::size_t second;  // characters of the second line, after one of 199
        std::vector<std::size_t> sizes;
    } cases[] = {
        {50, {251, 2}},   // 200 + 51 = 251: packed
        {51, {200, 54}},  // 200 + 52 would be 252: the line opens the next telegram
    };
    cmd_options = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        control.received.clear();
        write("p.h", std::string(199, 'a') + "\n" + std::string(c.second, 'b') + "\nZ\n");
        ASSERT_EQ(cmd_send_text_file("p.h", "NC:P.H"), kLinkOk);
        EXPECT_EQ(data_sizes(), c.sizes);
    }
}

// By default the option word decides packing; an application can decide it on its own, and
// then the word's value (the case bit, say) no longer packs.
TEST_F(TransferTotals, PackingByTheOptionWordOrOnItsOwn) {
    struct Case {
        CmdLinePacking packing;
        std::uint16_t options;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {CmdLinePacking::kByOptionWord, 0, {4, 4}},
        {CmdLinePacking::kByOptionWord, kCmdKeepCase, {8}},
        {CmdLinePacking::kOff, kCmdKeepCase, {4, 4}},
        {CmdLinePacking::kOn, 0, {8}},
    };
    write("p.h", "N10\nN20\n");
    for (const Case& c : cases) {
        control.received.clear();
        cmd_line_packing = c.packing;
        cmd_options = c.options;
        ASSERT_EQ(cmd_send_text_file("p.h", "NC:P.H"), kLinkOk);
        EXPECT_EQ(data_sizes(), c.sizes) << static_cast<int>(c.packing) << " " << c.options;
    }
}

// Sending: lines so far and each line's length plus one (its size with CR LF), or telegrams
// so far and their data bytes. The text sender also reports once at the end of the file, when
// no data is left for a telegram.
TEST_F(TransferTotals, SentLinesTelegramsAndBytes) {
    write("p.h", "N10\nN200\n\n");
    ASSERT_EQ(cmd_send_text_file("p.h", "NC:P.H"), kLinkOk);
    EXPECT_EQ(seen, (Totals{{1, 5}, {2, 11}, {3, 13}, {3, 13}}));

    seen.clear();
    write("b.bin", std::string(300, '\x01'));
    ASSERT_EQ(cmd_send_file("b.bin", "NC:B.BIN", kCmdTransferBinary), kLinkOk);
    EXPECT_EQ(seen, (Totals{{1, 252}, {2, 300}}));
}

// Receiving: at each zero byte one line and its bytes up to it plus one; a piece without a
// zero byte counts nothing yet. Binary: telegrams and data bytes.
TEST_F(TransferTotals, ReceivedLinesTelegramsAndBytes) {
    control.answers = {
        {s_fl(std::string("AB\0CD\0", 6))}, {s_fl(std::string("\0", 1))}, {s_fl("EF")}, {kTfd}};
    ASSERT_EQ(cmd_receive_text_file("NC:P.H", "p.h", 1), kLinkOk);
    EXPECT_EQ(seen, (Totals{{2, 6}, {3, 7}, {3, 7}}));

    seen.clear();
    control.answers = {{s_fl("abc")}, {s_fl("defg")}, {kTfd}};
    ASSERT_EQ(cmd_receive_file("NC:B.BIN", "b.bin", 1, kCmdTransferBinary), kLinkOk);
    EXPECT_EQ(seen, (Totals{{1, 3}, {2, 7}}));
}

}  // namespace
