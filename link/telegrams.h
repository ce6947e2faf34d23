// SPDX-License-Identifier: Apache-2.0
// The telegram table: every mnemonic the library knows, with its telegram id.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kLinkMnemonicLength = 4;

struct LinkTelegram {
    std::uint16_t id;
    char mnemonic[kLinkMnemonicLength + 1];
};

constexpr std::size_t kLinkTelegramCount = 82;
extern const LinkTelegram link_telegrams[kLinkTelegramCount];

// Classifies a telegram by its first four bytes (`length` of them must be readable; a
// shorter telegram is unknown). Returns 0 with the id. Only the slice of the telegram's family
// is searched; "M" and "X" share one slice. Errors: 22 (unknown).
std::uint16_t link_find_telegram(const std::uint8_t* telegram, std::size_t length,
                                 std::uint16_t* id);

// The same search restricted to the unsolicited slice ("M" and "X"), as the dispatch of the
// control's own telegrams does it. Errors: 22, also for a telegram of another family.
std::uint16_t link_find_unsolicited(const std::uint8_t* telegram, std::size_t length,
                                    std::uint16_t* id);
