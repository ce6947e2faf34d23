// SPDX-License-Identifier: Apache-2.0
// Receiving files: the R_FL request, text lines in and across S_FL telegrams, binary data,
// the refusals before anything is sent, and every ending that must leave the user's old file
// exactly as it was; the control's pushed file (C_FL) into the served root.
#include <gtest/gtest.h>

#include "link/errors.h"
#include "local/root.h"
#include "remote/file_receive.h"
#include "remote/file_transfer.h"
#include "tests/remote/file_transfer_fixture.h"

namespace {

using FileReceive = FileTransferTest;

// A zero byte ends a line, wherever the telegrams are cut: "AB\0C" and "D\0" give the lines AB and
// CD. The empty telegram adds nothing, the zero byte after it ends an empty line, and "E\rF" is
// stored without a line end because T_FD comes before its zero byte. The lone CR passes through
// unchanged.
TEST_F(FileReceive, TextLinesAreWrittenWholeAcrossTelegrams) {
    // The explicit lengths are needed: built from the literal alone, a std::string would stop at
    // the first zero byte.
    const Answer series[] = {{s_fl(std::string("AB\0C", 4))},
                             {s_fl(std::string("D\0", 2))},
                             {s_fl("")},
                             {s_fl(std::string("\0E\rF", 4))},
                             {kTfd}};
    struct Case {
        CmdLineEnds ends;
        std::string file;
    };
    const Case cases[] = {{CmdLineEnds::Lf, "AB\nCD\n\nE\rF"},
                          {CmdLineEnds::CrLf, "AB\r\nCD\r\n\r\nE\rF"}};
    for (const Case& c : cases) {
        control.received.clear();
        control.answers.assign(std::begin(series), std::end(series));
        cmd_text_line_ends = c.ends;
        // Overwrite is 1 because the second round finds the p1.h of the first; with 0 it would be
        // refused with kCtlExists.
        ASSERT_EQ(cmd_receive_text_file("nc:p1.h", "p1.h", 1), 0);
        EXPECT_EQ(read("p1.h"), c.file);
        // One T_OK for each of the four S_FL telegrams, the empty one included, and none for the
        // closing T_FD. The name goes out in lower case, as given.
        EXPECT_EQ(control.received,
                  (std::vector<Bytes>{named("R_FL", "nc:p1.h"), kTok, kTok, kTok, kTok}));
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"p1.h"});
}

TEST_F(FileReceive, BinaryDataIsStoredAsItCameAndTheRequestCarriesTheType) {
    // The data holds a zero byte and a CR LF, which a text transfer would take for a line end or
    // might rewrite; here all 7 bytes must come back unchanged.
    const std::string data("\x10\x10\0\x1A\xFF\r\n", 7);
    struct Case {
        std::uint16_t options;
        std::uint16_t type;
        Bytes request;
    };
    // The type follows the name in the request as 1 or 2. The name is sent in upper case unless
    // kCmdKeepCase is set.
    const Case cases[] = {
        {0, kCmdTransferBinary, named("R_FL", "NC:B.BIN", 1)},
        {0, kCmdTransferBinaryOther, named("R_FL", "NC:B.BIN", 2)},
        {kCmdKeepCase, kCmdTransferBinary, named("R_FL", "nc:b.bin", 1)},
    };
    for (const Case& c : cases) {
        control.received.clear();
        control.answers = {{s_fl(data.substr(0, 3))}, {s_fl(data.substr(3))}, {kTfd}};
        cmd_options = c.options;
        ASSERT_EQ(cmd_receive_file("nc:b.bin", "b.bin", 1, c.type), 0);
        EXPECT_EQ(read("b.bin"), data);
        ASSERT_FALSE(control.received.empty());
        EXPECT_EQ(control.received[0], c.request);
    }
}

TEST_F(FileReceive, RemoteNameOf79CharactersIsSentWholeAndALongerOneIsRefused) {
    // 3 characters of "NC:" and 76 of 'x' make 79, the longest name accepted; one more makes 80,
    // which both receive functions refuse before they send a request or create a local file.
    const std::string name79 = "NC:" + std::string(76, 'x');
    control.answers = {{kTfd}};
    ASSERT_EQ(cmd_receive_text_file(name79.c_str(), "a.h", 0), 0);
    ASSERT_EQ(control.received.size(), 1u);
    EXPECT_EQ(control.received[0], named("R_FL", name79));

    control.received.clear();
    const std::string name80 = name79 + "y";
    EXPECT_EQ(cmd_receive_text_file(name80.c_str(), "b.h", 0), kCtlBadFileName);
    EXPECT_EQ(cmd_receive_file(name80.c_str(), "b.h", 0, kCmdTransferBinary), kCtlBadFileName);
    EXPECT_TRUE(control.received.empty());
    EXPECT_FALSE(exists("b.h"));
}

// Refused before anything goes on the line; a file that is there stays.
TEST_F(FileReceive, RefusalsBeforeTheRequest) {
    write("old.h", "old");
    write("dir/x", "");
    struct Case {
        const char* local;
        std::uint16_t overwrite;
        std::uint16_t type;
        std::uint16_t result;
    };
    // An existing name is refused with kCtlExists when overwrite is 0, even if it is a directory;
    // with overwrite 1 the directory gets as far as kCtlCannotOpen. The bad type 3 is tried with
    // overwrite 1, so that the existing file cannot be the reason for the refusal.
    const Case cases[] = {
        {"old.h", 0, kCmdTransferText, kCtlExists},
        {"old.h", 0, kCmdTransferBinary, kCtlExists},
        {"old.h", 1, 3, kCtlBadParameter},
        {"dir", 1, kCmdTransferText, kCtlCannotOpen},
        {"dir", 0, kCmdTransferText, kCtlExists},
        {"missing/x.h", 1, kCmdTransferText, kCtlCannotOpen},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cmd_receive_file("NC:A.H", c.local, c.overwrite, c.type), c.result) << c.local;
    }
    // Made read-only only after the loop, so that the cases above meet a writable file. Overwrite
    // 1 does not override the protection.
    make_read_only("old.h");
    EXPECT_EQ(cmd_receive_text_file("NC:A.H", "old.h", 1), kCtlCannotOpen);
    EXPECT_TRUE(control.received.empty());
    EXPECT_EQ(read("old.h"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"dir", "dir/x", "old.h"}));
}

// T_FD as the first answer is a complete transfer of no data, not a failure: a new file is created
// empty, and an old one is replaced by an empty one.
TEST_F(FileReceive, ImmediateEndGivesAnEmptyFile) {
    write("old.h", "old");
    control.answers = {{kTfd}, {kTfd}};
    EXPECT_EQ(cmd_receive_text_file("NC:A.H", "new.h", 0), 0);
    EXPECT_EQ(cmd_receive_file("NC:A.H", "old.h", 1, kCmdTransferBinary), 0);
    EXPECT_TRUE(exists("new.h"));
    EXPECT_EQ(read("new.h"), "");
    EXPECT_EQ(read("old.h"), "");
}

// Overwrite set: whatever ends the transfer early, the old file is byte for byte as it was and
// no temporary file is left.
TEST_F(FileReceive, FailedFetchKeepsTheOldFile) {
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        std::uint16_t result;
    };
    // A T_ER that carries a text; it must be reported as kLinkErrorText and not as an error
    // number.
    const Bytes error_text = concat({bytes_of("T_ER"), {2}, bytes_of("disk"), {0}});
    // A number in T_ER comes back as the result, at once or after data has arrived. In the later
    // cases "new" has already been received, so it must not have reached a.bin itself.
    const std::vector<Case> cases = {
        {"refused at once", {{t_er(32)}}, kCtlNoSuchFile},
        {"refused later", {{s_fl("new")}, {t_er(53)}}, 53},
        {"broken off by the control", {{s_fl("new")}, {t_bd(111)}}, kPcTransmissionBroken},
        {"another telegram", {{s_fl("new")}, {kTok}}, kLinkUnexpected},
        {"an error text", {{s_fl("new")}, {error_text}}, kLinkErrorText},
    };
    // Written once, before the loop: a case that damaged the file would also show in the cases
    // after it.
    write("a.bin", "old contents");
    for (const Case& c : cases) {
        control.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(cmd_receive_file("NC:A.BIN", "a.bin", 1, kCmdTransferBinary), c.result) << c.what;
        EXPECT_EQ(read("a.bin"), "old contents") << c.what;
        EXPECT_EQ(entries(), std::vector<std::string>{"a.bin"}) << c.what;
    }
}

TEST_F(FileReceive, LineGoneInTheMiddleKeepsTheOldFile) {
    write("a.bin", "old contents");
    control.answers = {{s_fl("new")}, {s_fl("more")}};
    // The line goes away just after the second S_FL is sent, when the first has already been
    // taken.
    control.after_sent = [this](const Bytes& sent) {
        if (sent == s_fl("more")) device.pull_out();
    };
    EXPECT_EQ(cmd_receive_file("NC:A.BIN", "a.bin", 1, kCmdTransferBinary), kLinkNotReady);
    EXPECT_EQ(read("a.bin"), "old contents");
    EXPECT_EQ(entries(), std::vector<std::string>{"a.bin"});
}

// The key is waiting before the fetch starts. The request still goes out, and the first S_FL is
// answered with T_BD 111 in place of T_OK. Overwrite is 0 and no a.bin exists, so nothing at all
// may remain.
TEST_F(FileReceive, EscapeBreaksTheFetchOffAndLeavesNoFile) {
    control.answers = {{s_fl("first")}};
    keys->press(27);
    EXPECT_EQ(cmd_receive_file("NC:A.BIN", "a.bin", 0, kCmdTransferBinary), kPcTransmissionBroken);
    EXPECT_EQ(control.received, (std::vector<Bytes>{named("R_FL", "NC:A.BIN", 1), t_bd(111)}));
    EXPECT_TRUE(entries().empty());
}

// A long name is stored in its ".$$D" directory, which a failed fetch does not leave behind.
TEST_F(FileReceive, LongNameGoesIntoItsDirectoryOnlyWhenComplete) {
    control.answers = {{t_er(32)}};
    EXPECT_EQ(cmd_receive_text_file("NC:PROGRAM12.H", "PROGRAM12.H", 0), kCtlNoSuchFile);
    EXPECT_TRUE(entries().empty());
    control.answers = {{s_fl(std::string("G0\0", 3))}, {kTfd}};
    EXPECT_EQ(cmd_receive_text_file("NC:PROGRAM12.H", "PROGRAM12.H", 0), 0);
    // The first eight characters, PROGRAM1, name the directory, and the remaining "2.H" is the
    // file in it.
    EXPECT_EQ(read("PROGRAM1.$$D/2.H"), "G0\n");
}

// The control pushes a file here, so the PC answers instead of asking. The directory "served"
// stands as drive C, with one old file in NC to replace or to keep.
class AcceptFile : public FileTransferTest {
   protected:
    void SetUp() override {
        FileTransferTest::SetUp();
        write("served/NC/OLD.H", "old");
        ASSERT_EQ(loc_root_serve(served, 'C', path("served").c_str()), LocError::Ok);
        cmd_set_served_root(&served);
    }
    // A member because cmd_set_served_root is given its address, which must stay valid while the
    // test body runs.
    LocRoot served;
};

// The first T_OK accepts the push, the other two acknowledge the S_FL telegrams. The lower-case
// name finds OLD.H, which is replaced without any overwrite flag, and the line "N2" is joined
// across two telegrams.
TEST_F(AcceptFile, PushedTextIsStoredInTheServedRoot) {
    control.answers = {{s_fl(std::string("N1\0N", 4))}, {s_fl(std::string("2\0", 2))}, {kTfd}};
    EXPECT_EQ(cmd_accept_text_file("\\nc\\old.h"), 0);
    EXPECT_EQ(read("served/NC/OLD.H"), "N1\nN2\n");
    EXPECT_EQ(control.received, (std::vector<Bytes>{kTok, kTok, kTok}));

    control.received.clear();
    control.answers = {{kTfd}};
    // The same root addressed with its drive letter; an immediate T_FD stores an empty file.
    EXPECT_EQ(cmd_accept_text_file("C:\\NC\\EMPTY.H"), 0);
    EXPECT_EQ(read("served/NC/EMPTY.H"), "");
}

// A name the served root refuses, or a file that cannot be created, is answered with T_ER 33
// in place of the T_OK, and nothing is touched.
TEST_F(AcceptFile, RefusedNamesAreAnsweredWith33) {
    write("outside.h", "outside");
    std::filesystem::create_symlink(path("outside.h"), path("served/NC/LINK.H"));
    write("served/NC/RO.H", "read-only");
    make_read_only("served/NC/RO.H");
    // Taken once the link and the read-only file are in place, so the comparison at the end shows
    // only what the refused pushes changed.
    const auto before = picture();
    // In turn: a path out of the root, a symbolic link to a file outside, a read-only file, a
    // directory, a missing directory and a drive that is not served.
    for (const char* name :
         {"\\..\\outside.h", "\\NC\\LINK.H", "\\NC\\RO.H", "\\NC", "\\NOPE\\X.H", "D:\\X.H"}) {
        control.received.clear();
        EXPECT_EQ(cmd_accept_text_file(name), kCtlCannotOpen) << name;
        EXPECT_EQ(control.received, std::vector<Bytes>{t_er(33)}) << name;
    }
    // With no root served, even a plain name is refused with the same result.
    cmd_set_served_root(nullptr);
    EXPECT_EQ(cmd_accept_text_file("\\NC\\NEW.H"), kCtlCannotOpen);
    EXPECT_EQ(picture(), before);
}

// The push is accepted and "new" arrives before T_BD 111 ends it. The listing of entries also
// shows that no temporary file stays in the served root.
TEST_F(AcceptFile, BrokenPushKeepsTheOldFile) {
    control.answers = {{s_fl("new")}, {t_bd(111)}};
    EXPECT_EQ(cmd_accept_text_file("\\NC\\OLD.H"), kPcTransmissionBroken);
    EXPECT_EQ(read("served/NC/OLD.H"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"served", "served/NC", "served/NC/OLD.H"}));
}

}  // namespace
