// SPDX-License-Identifier: Apache-2.0
// Transfers through what the caller opened: a fetch into a sink with the counts it reports
// (also when it ends early) and a sink that refuses data; a send from a stream the caller
// keeps, with the counts of what went out.
#include <gtest/gtest.h>

#include <cstdio>

#include "link/errors.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "tests/remote/file_transfer_fixture.h"

namespace {

using FileStream = FileTransferTest;

// Keeps what it is given; refuses once `refuse_after` writes were taken.
class MemorySink final : public CmdFileSink {
   public:
    bool write(const std::uint8_t* data, std::size_t length) override {
        if (writes == refuse_after) return false;
        ++writes;
        kept.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    std::string kept;
    int writes = 0;
    int refuse_after = -1;
};

TEST_F(FileStream, ReceiveIntoASinkCountsWhatCame) {
    struct Case {
        std::uint16_t type;
        CmdLineEnds ends;
        std::string kept;
        CmdReceived counts;  // line bytes, stored bytes, lines, telegrams
    };
    const Case cases[] = {
        {kCmdTransferBinary,
         CmdLineEnds::Lf,
         std::string("AB\0C", 4) + std::string("D\0", 2),
         {6, 6, 0, 2}},
        {kCmdTransferText, CmdLineEnds::Lf, "AB\nCD\n", {6, 6, 2, 2}},
        {kCmdTransferText, CmdLineEnds::CrLf, "AB\r\nCD\r\n", {6, 8, 2, 2}},
    };
    for (const Case& c : cases) {
        control.received.clear();
        control.answers = {{s_fl(std::string("AB\0C", 4))}, {s_fl(std::string("D\0", 2))}, {kTfd}};
        cmd_text_line_ends = c.ends;
        MemorySink sink;
        CmdReceived got;
        ASSERT_EQ(cmd_receive_into("NC:B.BIN", c.type, sink, &got), 0);
        EXPECT_EQ(sink.kept, c.kept);
        EXPECT_EQ(got.line_bytes, c.counts.line_bytes);
        EXPECT_EQ(got.stored_bytes, c.counts.stored_bytes);
        EXPECT_EQ(got.lines, c.counts.lines);
        EXPECT_EQ(got.telegrams, c.counts.telegrams);
    }
    // Nothing is written locally by the fetch itself.
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(FileStream, ASinkThatRefusesBreaksTheSeriesOffAndTheCountsStayTrue) {
    control.answers = {{s_fl("first")}, {s_fl("second")}, {kTfd}};
    MemorySink sink;
    sink.refuse_after = 1;
    CmdReceived got;
    EXPECT_EQ(cmd_receive_into("NC:B.BIN", kCmdTransferBinary, sink, &got), kPcCannotStore);
    EXPECT_EQ(sink.kept, "first");
    EXPECT_EQ(got.telegrams, 2u);  // the second came, and was refused
    EXPECT_EQ(control.received,
              (std::vector<Bytes>{named("R_FL", "NC:B.BIN", 1), kTok, t_bd(101)}));

    // A cut series: the counts say what came before it.
    control.received.clear();
    control.answers = {{s_fl("first")}, {t_er(32)}};
    MemorySink cut;
    EXPECT_EQ(cmd_receive_into("NC:B.BIN", kCmdTransferBinary, cut, &got), 32);
    EXPECT_EQ(got.line_bytes, 5u);

    // Refused before anything is sent.
    control.received.clear();
    EXPECT_EQ(cmd_receive_into("NC:B.BIN", 3, cut, &got), kCtlBadParameter);
    EXPECT_EQ(cmd_receive_into(("NC:" + std::string(77, 'x')).c_str(), 1, cut), kCtlBadFileName);
    EXPECT_TRUE(control.received.empty());
}

TEST_F(FileStream, SendFromAStreamTheCallerKeeps) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    const std::string data = std::string(300, 'x') + "\ny\n";
    std::fwrite(data.data(), 1, data.size(), stream);
    struct Case {
        std::uint16_t type;
        std::size_t piece;  // binary piece size asked for
        CmdSent counts;     // line bytes, line ends, telegrams
        std::size_t telegrams_sent;
        std::size_t first_data;  // data bytes of the first S_FL
    };
    const Case cases[] = {
        {kCmdTransferBinary, kCmdFileDataSize, {303, 0, 2}, 4, 252},
        {kCmdTransferText, kCmdFileDataSize, {303, 2, 3}, 5, 251},
        {kCmdTransferBinary, kCmdRetryPieceSize, {303, 0, 5}, 7, 63},
        {kCmdTransferBinary, 0, {303, 0, 303}, 305, 1},               // below 1: pieces of 1
        {kCmdTransferBinary, 1000, {303, 0, 2}, 4, 252},              // above 252: pieces of 252
        {kCmdTransferText, kCmdRetryPieceSize, {303, 2, 3}, 5, 251},  // text: by lines
    };
    for (const Case& c : cases) {
        std::rewind(stream);
        control.received.clear();
        CmdSent sent;
        ASSERT_EQ(cmd_send_from(stream, "nc:a.bin", c.type, &sent, c.piece), 0);
        EXPECT_EQ(sent.line_bytes, c.counts.line_bytes);
        EXPECT_EQ(sent.lines, c.counts.lines);
        EXPECT_EQ(sent.telegrams, c.counts.telegrams);
        ASSERT_EQ(control.received.size(), c.telegrams_sent);
        EXPECT_EQ(control.received[1].size(), 4 + c.first_data);  // after the C_FL
        EXPECT_EQ(control.received.back(), kTfd);
    }
    // Still the caller's: open, at its end.
    EXPECT_EQ(std::fgetc(stream), EOF);
    EXPECT_EQ(std::fclose(stream), 0);

    control.received.clear();
    EXPECT_EQ(cmd_send_from(nullptr, "NC:A.BIN", kCmdTransferBinary), kCtlAccessFailed);
    EXPECT_TRUE(control.received.empty());
}

}  // namespace
