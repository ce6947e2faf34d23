// SPDX-License-Identifier: Apache-2.0
// The simulated control's file transfers, telegram by telegram against the library's link
// layer over a pseudo-terminal: R_FL served as text (line ends turned into zero bytes, pieces
// that split lines, empty telegrams) and as binary, C_FL series stored on T_FD and dropped
// otherwise, the refusals, and a series the control itself ends with T_ER.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "remote/access.h"
#include "testkit/bytes.h"
#include "tests/support/sim_fixture.h"

namespace {

Bytes with(const std::string& mnemonic, const Bytes& payload = {}) {
    Bytes t = bytes_of(mnemonic);
    t.insert(t.end(), payload.begin(), payload.end());
    return t;
}

// A request with a name, its zero byte and the optional type byte.
Bytes named(const std::string& mnemonic, const std::string& name, std::optional<int> type = {}) {
    Bytes t = with(mnemonic, bytes_of(name));
    t.push_back(0);
    if (type) t.push_back(static_cast<std::uint8_t>(*type));
    return t;
}

Bytes t_er(std::uint8_t code) {
    return {'T', '_', 'E', 'R', 1, code};
}

class SimFileTransfer : public ::testing::Test {
   protected:
    void start(std::vector<std::string> args = {}) {
        sim_.emplace(args, root.path());
        link_.emplace(*sim_);
        ASSERT_TRUE(link_->opened());
        ASSERT_EQ(cmd_login("FILE"), 0);
    }
    void TearDown() override {
        link_.reset();
        if (sim_) {
            EXPECT_EQ(sim_->stop(), 0);
        }
    }

    // One exchange that takes any reply.
    Bytes exchange(const Bytes& request) {
        std::uint8_t buffer[kLinkBufferSize] = {};
        std::uint16_t length = sizeof buffer;
        EXPECT_EQ(link_transact(request.data(), static_cast<std::uint16_t>(request.size()), buffer,
                                length),
                  kLinkOk);
        return Bytes(buffer, buffer + length);
    }

    // Every reply of a fetch: each S_FL acknowledged with T_OK, up to the first other reply.
    std::vector<Bytes> fetch(const Bytes& request) {
        std::vector<Bytes> replies{exchange(request)};
        while (replies.back().size() >= 4 && std::memcmp(replies.back().data(), "S_FL", 4) == 0) {
            replies.push_back(exchange(bytes_of("T_OK")));
        }
        return replies;
    }

    // Announces with `request` and sends the pieces; the control's answers in order (the last
    // one to the final T_FD is none, since T_FD gets no answer).
    std::vector<Bytes> push(const Bytes& request, const std::vector<Bytes>& pieces,
                            const char* end = "T_FD") {
        std::vector<Bytes> answers{exchange(request)};
        for (const Bytes& piece : pieces) answers.push_back(exchange(with("S_FL", piece)));
        Bytes last = bytes_of(end);
        if (last.size() == 4 && end[2] == 'B') last.insert(last.end(), {1, 111});
        EXPECT_EQ(link_send(last.data(), static_cast<std::uint16_t>(last.size())), kLinkOk);
        return answers;
    }

    SimRoot root;
    std::optional<SimControl> sim_;
    std::optional<SimLink> link_;
    ScopedFakeKeyboard keyboard_;  // no key ends a wait for a reply
};

TEST_F(SimFileTransfer, TextFetchTurnsLineEndsIntoZeroBytesInPiecesWithEmptyTelegrams) {
    root.add_file("NC:P1.H", "AB\r\nCDEFG\nH\x1Aignored");
    start({"--file-piece", "5", "--file-empty", "2"});
    const std::vector<Bytes> expected = {with("S_FL", {'A', 'B', 0, 'C', 'D'}),
                                         with("S_FL", {'E', 'F', 'G', 0, 'H'}), with("S_FL"),
                                         bytes_of("T_FD")};
    EXPECT_EQ(fetch(named("R_FL", "nc:p1.h")), expected);
    EXPECT_EQ(fetch(named("R_FL", "NC:P1.H", 0)), expected);
}

TEST_F(SimFileTransfer, BinaryFetchSendsTheStoredBytesIn252BytePieces) {
    std::string data;
    for (int i = 0; i < 600; ++i) data += static_cast<char>(i % 256);
    root.add_file("NC:B.BIN", data);
    start();
    for (int type : {1, 2}) {
        std::vector<Bytes> replies = fetch(named("R_FL", "NC:B.BIN", type));
        ASSERT_EQ(replies.size(), 4u);
        Bytes got;
        for (std::size_t i = 0; i < 3; ++i)
            got.insert(got.end(), replies[i].begin() + 4, replies[i].end());
        EXPECT_EQ(replies[0].size(), 256u);
        EXPECT_EQ(replies[2].size(), 4u + 96u);
        EXPECT_EQ(got, bytes_of(data));
        EXPECT_EQ(replies[3], bytes_of("T_FD"));
    }
}

TEST_F(SimFileTransfer, RefusalsOfBothRequests) {
    root.add_file("NC:OLD.H", "old", true);
    root.add_file("NC:A.H", "a");
    root.add_directory("NC:SUB");
    start();
    struct Case {
        Bytes request;
        std::uint8_t code;
    };
    const Case cases[] = {
        {with("R_FL", bytes_of("NC:A.H")), 31},  // no zero byte ends the name
        {named("R_FL", "NC:..\\NC\\A.H"), 31},
        {named("R_FL", "NC:NONE.H"), 32},
        {named("R_FL", "NC:SUB"), 32},
        {named("R_FL", "NC:A.H", 3), 50},
        {with("R_FL", {'N', 'C', ':', 'A', '.', 'H', 0, 1, 0}), 50},  // a byte after the type
        {named("C_FL", "NC:OLD.H"), 37},
        {named("C_FL", "NC:SUB"), 37},
        {named("C_FL", "NC:NODIR\\X.H"), 32},
        {named("C_FL", "NC:X.H", 7), 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exchange(c.request), t_er(c.code))
            << std::string(c.request.begin(), c.request.end());
    }
    EXPECT_EQ(root.content("NC:OLD.H"), "old");
}

TEST_F(SimFileTransfer, PushedSeriesIsStoredOnTheEndAndDroppedWhenBrokenOff) {
    root.add_file("NC:KEEP.H", "kept");
    start();
    const std::vector<Bytes> oks(3, bytes_of("T_OK"));
    // Text: each zero byte ends a line; a line may go on in the next telegram.
    EXPECT_EQ(push(named("C_FL", "NC:T.H"), {{'L', '1', 0, 'L'}, {'2', 0, 'L', '3'}}), oks);
    EXPECT_TRUE(root.wait_for_content("NC:T.H", "L1\nL2\nL3", 5000));
    // Binary: the bytes as they came, zero bytes too.
    EXPECT_EQ(push(named("C_FL", "NC:B.BIN", 1), {{0, 1, 0x10}, {0x1A, 0}}), oks);
    EXPECT_TRUE(root.wait_for_content("NC:B.BIN", std::string("\0\1\x10\x1A\0", 5), 5000));
    // Broken off: the old file stays as it was.
    EXPECT_EQ(push(named("C_FL", "NC:KEEP.H"), {{'n', 'e', 'w', 0}}, "T_BD"),
              std::vector<Bytes>(2, bytes_of("T_OK")));
    EXPECT_TRUE(sim_->wait_for_line("SERIES S_FL broken off with T_BD 111", 5000));
    EXPECT_EQ(root.content("NC:KEEP.H"), "kept");
}

TEST_F(SimFileTransfer, ExistingFileRefusedWhenReplacingIsOff) {
    root.add_file("NC:A.H", "a");
    start({"--file-replace", "0"});
    EXPECT_EQ(exchange(named("C_FL", "NC:A.H")), t_er(34));
    EXPECT_EQ(exchange(named("C_FL", "NC:NEW.H")), bytes_of("T_OK"));
}

// The control ends either series itself with T_ER once N data telegrams have gone across.
TEST_F(SimFileTransfer, ControlEndsTheSeriesWithTerAfterNTelegrams) {
    root.add_file("NC:A.H", std::string(600, 'x'));
    start({"--file-refuse-after", "2", "--file-refuse-code", "37"});
    std::vector<Bytes> replies = fetch(named("R_FL", "NC:A.H", 1));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[2], t_er(37));
    EXPECT_TRUE(
        sim_->wait_for_line("SERIES S_FL stopped by the control with T_ER 37 after 2", 5000));

    std::vector<Bytes> answers = push(named("C_FL", "NC:N.H"), {{'a', 0}, {'b', 0}, {'c', 0}});
    EXPECT_EQ(answers,
              (std::vector<Bytes>{bytes_of("T_OK"), bytes_of("T_OK"), bytes_of("T_OK"), t_er(37)}));
    EXPECT_FALSE(root.exists("NC:N.H"));
}

}  // namespace
