// SPDX-License-Identifier: Apache-2.0
// Sending files: the C_FL announcement, text lines into S_FL telegrams (one a telegram, or
// packed; long lines in parts; LF and CR LF alike; Ctrl-Z), binary pieces of 252 bytes, the
// refusals, a read error that must not end the series as complete, and the answers to the
// control's R_FL from the served root.
#include <gtest/gtest.h>

#include "link/errors.h"
#include "local/root.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "tests/remote/file_transfer_fixture.h"

namespace {

using FileSend = FileTransferTest;

Bytes s_fl_bytes(const Bytes& data) {
    return concat({bytes_of("S_FL"), data});
}

// The data sizes of the S_FL telegrams the PC sent.
std::vector<std::size_t> data_sizes(const std::vector<Bytes>& sent) {
    std::vector<std::size_t> sizes;
    for (const Bytes& t : sent) {
        if (text_of(t).rfind("S_FL", 0) == 0) sizes.push_back(t.size() - 4);
    }
    return sizes;
}

TEST_F(FileSend, TextGoesLineByLineWhateverTheLineEnds) {
    const std::vector<Bytes> expected = {named("C_FL", "NC:P1.H"), s_fl(std::string("N10 G0\0", 7)),
                                         s_fl(std::string("\0", 1)), s_fl("LAST"), kTfd};
    for (const char* content :
         {"N10 G0\n\nLAST", "N10 G0\r\n\r\nLAST", "N10 G0\r\n\nLAST\032after the end\n"}) {
        control.received.clear();
        write("p1.h", content);
        EXPECT_EQ(cmd_send_text_file("p1.h", "nc:p1.h"), 0);
        EXPECT_EQ(control.received, expected) << content;
    }
}

// A line is at most 251 characters as read: a longer one goes out in parts, the zero byte with
// the last; a line end that follows a full part comes alone.
TEST_F(FileSend, LongLinesGoOutInPartsOf251) {
    const std::string l300(300, 'a');
    const std::string l251(251, 'b');
    write("long.h", l300 + "\r\n" + l251 + "\r\nEND\r\n");
    ASSERT_EQ(cmd_send_text_file("long.h", "NC:LONG.H"), 0);
    const std::vector<Bytes> expected = {named("C_FL", "NC:LONG.H"),
                                         s_fl(l300.substr(0, 251)),
                                         s_fl(l300.substr(251) + std::string(1, '\0')),
                                         s_fl(l251),
                                         s_fl(std::string(1, '\0')),
                                         s_fl(std::string("END\0", 4)),
                                         kTfd};
    EXPECT_EQ(control.received, expected);
}

// With cmd_options other than 0, lines fill a telegram while each next one is shorter than the
// room left; a line that does not fit opens the next telegram.
TEST_F(FileSend, PackedLinesNeverPassTheTelegramLimit) {
    const std::string a(99, 'a');
    const std::string b(99, 'b');
    const std::string c(59, 'c');
    const std::string d(9, 'd');
    write("packed.h", a + "\n" + b + "\n" + c + "\n" + d + "\n" + std::string(250, 'e') + "\n");
    cmd_options = 1;
    ASSERT_EQ(cmd_send_text_file("packed.h", "NC:PACKED.H"), 0);
    EXPECT_EQ(data_sizes(control.received), (std::vector<std::size_t>{200, 70, 251}));
    ASSERT_GE(control.received.size(), 3u);
    EXPECT_EQ(control.received[1], s_fl(a + '\0' + b + '\0'));
    EXPECT_EQ(control.received[2], s_fl(c + '\0' + d + '\0'));
}

TEST_F(FileSend, BinaryGoesIn252BytePiecesWithTheTypeInTheAnnouncement) {
    std::string data;
    for (int i = 0; i < 600; ++i) data += static_cast<char>(i < 40 ? 0x10 : i % 256);
    write("b.bin", data);
    for (std::uint16_t type : {kCmdTransferBinary, kCmdTransferBinaryOther}) {
        control.received.clear();
        ASSERT_EQ(cmd_send_file("b.bin", "nc:b.bin", type), 0);
        ASSERT_EQ(control.received.size(), 5u);
        EXPECT_EQ(control.received[0], named("C_FL", "NC:B.BIN", type));
        EXPECT_EQ(data_sizes(control.received), (std::vector<std::size_t>{252, 252, 96}));
        std::string sent;
        for (int i = 1; i <= 3; ++i) sent += text_of(control.received[i]).substr(4);
        EXPECT_EQ(sent, data);
        EXPECT_EQ(control.received[4], kTfd);
    }
}

TEST_F(FileSend, EmptyFileIsJustTheEnd) {
    write("empty", "");
    EXPECT_EQ(cmd_send_text_file("empty", "NC:E.H"), 0);
    EXPECT_EQ(cmd_send_file("empty", "NC:E.BIN", kCmdTransferBinary), 0);
    EXPECT_EQ(control.received, (std::vector<Bytes>{named("C_FL", "NC:E.H"), kTfd,
                                                    named("C_FL", "NC:E.BIN", 1), kTfd}));
}

TEST_F(FileSend, RefusalsAndTheControlsErrors) {
    write("a.h", "one\ntwo\n");
    const std::string name80 = "NC:" + std::string(77, 'x');
    // Refused before anything is sent.
    EXPECT_EQ(cmd_send_text_file("missing.h", "NC:A.H"), kCtlNoSuchFile);
    EXPECT_EQ(cmd_send_file("a.h", "NC:A.H", 3), kCtlBadParameter);
    EXPECT_EQ(cmd_send_file("a.h", name80.c_str(), kCmdTransferBinary), kCtlBadFileName);
    EXPECT_EQ(cmd_send_text_file("a.h", name80.c_str()), kCtlBadFileName);
    EXPECT_TRUE(control.received.empty());

    // The control refuses the announcement, or a telegram of the series: nothing more is sent.
    control.answers = {{t_er(37)}};
    EXPECT_EQ(cmd_send_text_file("a.h", "NC:A.H"), 37);
    control.answers = {{kTok}, {kTok}, {t_er(53)}};
    EXPECT_EQ(cmd_send_text_file("a.h", "NC:A.H"), 53);
    EXPECT_EQ(control.received,
              (std::vector<Bytes>{named("C_FL", "NC:A.H"), named("C_FL", "NC:A.H"),
                                  s_fl(std::string("one\0", 4)), s_fl(std::string("two\0", 4))}));
}

TEST_F(FileSend, EscapeBreaksTheSeriesOff) {
    write("a.bin", std::string(1000, 'x'));
    keys->press(27);
    EXPECT_EQ(cmd_send_file("a.bin", "NC:A.BIN", kCmdTransferBinary), kPcTransmissionBroken);
    EXPECT_EQ(control.received, (std::vector<Bytes>{named("C_FL", "NC:A.BIN", 1),
                                                    s_fl_bytes(Bytes(252, 'x')), t_bd(111)}));
}

// A file that cannot be read (here a file of the system whose reads fail with an I/O error) is
// never reported to the control as complete: T_BD 111 in place of T_FD, and 45.
TEST_F(FileSend, ReadErrorBreaksTheSeriesOffInsteadOfEndingIt) {
    for (std::uint16_t type : {kCmdTransferText, kCmdTransferBinary}) {
        control.received.clear();
        EXPECT_EQ(cmd_send_file("/proc/self/mem", "NC:MEM", type), kCtlAccessFailed);
        EXPECT_EQ(control.received,
                  (std::vector<Bytes>{type == kCmdTransferText ? named("C_FL", "NC:MEM")
                                                               : named("C_FL", "NC:MEM", 1),
                                      t_bd(111)}));
    }
}

class AnswerFileRequest : public FileTransferTest {
   protected:
    void SetUp() override {
        FileTransferTest::SetUp();
        write("served/NC/P1.H", "G1\r\nM30\r\n");
        write("served/NC/B.BIN", std::string("\0\x10\x1A", 3));
        ASSERT_EQ(loc_root_serve(served, 'C', path("served").c_str()), LocError::Ok);
        cmd_set_served_root(&served);
    }
    LocRoot served;
};

TEST_F(AnswerFileRequest, FileOfTheServedRootAnswersTheRequest) {
    EXPECT_EQ(cmd_send_text_blocks("\\nc\\p1.h"), 0);
    EXPECT_EQ(cmd_send_binary_blocks("C:\\NC\\B.BIN", kCmdTransferBinaryOther), 0);
    EXPECT_EQ(control.received,
              (std::vector<Bytes>{s_fl(std::string("G1\0", 3)), s_fl(std::string("M30\0", 4)), kTfd,
                                  s_fl(std::string("\0\x10\x1A", 3)), kTfd}));
}

// A name the served root refuses, or a file that is not there, is answered with T_ER 32 and
// nothing is read.
TEST_F(AnswerFileRequest, RefusedNamesAreAnsweredWith32) {
    write("outside.h", "outside");
    std::filesystem::create_symlink(path("outside.h"), path("served/NC/LINK.H"));
    for (const char* name :
         {"\\..\\outside.h", "\\NC\\LINK.H", "\\NC\\NONE.H", "\\NC", "D:\\P1.H", ""}) {
        control.received.clear();
        EXPECT_EQ(cmd_send_text_blocks(name), kCtlNoSuchFile) << name;
        EXPECT_EQ(cmd_send_binary_blocks(name, kCmdTransferBinary), kCtlNoSuchFile) << name;
        EXPECT_EQ(control.received, (std::vector<Bytes>{t_er(32), t_er(32)})) << name;
    }
    control.received.clear();
    EXPECT_EQ(cmd_send_binary_blocks("\\NC\\B.BIN", 0), kCtlBadParameter);
    cmd_set_served_root(nullptr);
    EXPECT_EQ(cmd_send_text_blocks("\\NC\\P1.H"), kCtlNoSuchFile);
    EXPECT_EQ(control.received, std::vector<Bytes>{t_er(32)});
}

}  // namespace
