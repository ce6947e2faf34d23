// SPDX-License-Identifier: Apache-2.0
// The key decoder byte by byte: every sequence of the table, a lone Esc, and bytes that come
// split or run together.
#include <gtest/gtest.h>

#include <vector>

#include "platform/key_decoder.h"
#include "tests/platform/key_sequences.h"

namespace {

std::vector<int> decode(PlatKeyDecoder& d, const std::string& bytes, bool pause_after = true) {
    std::vector<int> out;
    int keys[kPlatKeysPerByte];
    for (char b : bytes) {
        int n = plat_key_feed(d, static_cast<std::uint8_t>(b), keys);
        out.insert(out.end(), keys, keys + n);
    }
    if (pause_after) {
        int n = plat_key_timeout(d, keys);
        out.insert(out.end(), keys, keys + n);
    }
    return out;
}

TEST(KeyDecoder, EverySequenceOfTheTable) {
    for (const KeySequence& k : key_sequences()) {
        PlatKeyDecoder d;
        EXPECT_EQ(decode(d, k.bytes, false), k.keys) << k.terminal << " " << k.bytes.substr(1);
        EXPECT_FALSE(plat_key_pending(d)) << k.terminal << " " << k.bytes.substr(1);
    }
}

// All of the table's bytes in one stream, as a fast typist or a paste sends them.
TEST(KeyDecoder, SequencesRunTogether) {
    PlatKeyDecoder d;
    std::string all;
    std::vector<int> expected;
    for (const KeySequence& k : key_sequences()) {
        all += k.bytes;
        expected.insert(expected.end(), k.keys.begin(), k.keys.end());
    }
    EXPECT_EQ(decode(d, all), expected);
}

TEST(KeyDecoder, LoneEscapeIsKnownOnlyAfterThePause) {
    PlatKeyDecoder d;
    int keys[kPlatKeysPerByte];
    EXPECT_EQ(plat_key_feed(d, 0x1B, keys), 0);
    EXPECT_TRUE(plat_key_pending(d));
    ASSERT_EQ(plat_key_timeout(d, keys), 1);
    EXPECT_EQ(keys[0], 27);
    EXPECT_FALSE(plat_key_pending(d));
    // A sequence cut short by the pause is dropped, not taken for Esc.
    EXPECT_EQ(decode(d, "\x1b["), std::vector<int>{});
    EXPECT_EQ(decode(d, "\x1b[1;5"), std::vector<int>{});
    EXPECT_EQ(decode(d, "\x1bO"), std::vector<int>{});
    EXPECT_EQ(decode(d, "\xe2\x95"), std::vector<int>{});
    EXPECT_EQ(decode(d, "z"), std::vector<int>{'z'});
}

// The terminal's own erase character is Backspace; with ^H as erase, 127 is an ordinary key.
TEST(KeyDecoder, EraseCharacterOfTheTerminal) {
    PlatKeyDecoder d;
    d.erase = 0x08;
    EXPECT_EQ(decode(d, "\b\x7f"), (std::vector<int>{8, 0x7F}));
}

// A very long sequence is dropped whole, and what follows it is read normally.
TEST(KeyDecoder, OverlongSequenceIsDropped) {
    PlatKeyDecoder d;
    std::string longest = "\x1b[" + std::string(500, '1') + "~";
    EXPECT_EQ(decode(d, longest + "\x1b[A"), std::vector<int>{kScan + 0x48});
}

}  // namespace
