// SPDX-License-Identifier: Apache-2.0
#include "link/telegrams.h"

#include <cstring>

#include "link/errors.h"

// Rows in their fixed order; the ids are not in row order. Laid out by family, several rows a
// line, as the table is read.
// clang-format off
const LinkTelegram link_telegrams[kLinkTelegramCount] = {
    // A: access
    {0, "A_LG"}, {1, "A_LO"},
    // T: transmission replies
    {81, "T_OK"}, {82, "T_ER"}, {83, "T_BD"}, {84, "T_WT"},
    // R: requests for data
    {2, "R_VR"}, {3, "R_PR"}, {10, "R_DI"}, {11, "R_FI"}, {12, "R_DR"}, {5, "R_MB"},
    {6, "R_MP"}, {7, "R_DT"}, {8, "R_LB"}, {9, "R_RS"}, {13, "R_FL"}, {14, "R_NC"},
    {4, "R_ST"}, {19, "R_SS"}, {22, "R_SP"}, {20, "R_SW"}, {21, "R_SE"}, {15, "R_WD"},
    {16, "R_PD"}, {18, "R_CD"}, {17, "R_FO"}, {23, "R_SD"}, {24, "R_ER"}, {25, "R_TB"},
    // S: data sent in answer
    {26, "S_VR"}, {27, "S_PR"}, {34, "S_DI"}, {35, "S_DR"}, {29, "S_MB"}, {30, "S_MP"},
    {31, "S_DT"}, {32, "S_LB"}, {33, "S_RS"}, {36, "S_FL"}, {37, "S_NC"}, {28, "S_ST"},
    {42, "S_SS"}, {45, "S_SP"}, {43, "S_SW"}, {44, "S_SE"}, {38, "S_WD"}, {39, "S_PD"},
    {40, "S_FO"}, {46, "S_SD"}, {48, "S_TB"},
    // C: commands
    {49, "C_ST"}, {51, "C_SM"}, {52, "C_DT"}, {53, "C_FD"}, {54, "C_FR"}, {55, "C_FC"},
    {56, "C_FA"}, {60, "C_FL"}, {61, "C_NC"}, {62, "C_CN"}, {57, "C_DC"}, {58, "C_DD"},
    {59, "C_DM"}, {63, "C_EK"}, {64, "C_LK"}, {65, "C_RM"}, {66, "C_RP"}, {67, "C_RC"},
    {68, "C_TP"}, {69, "C_TC"},
    // M and X: the control's own telegrams and message exchange
    {70, "M_SC"}, {71, "M_LB"}, {72, "M_TC"}, {73, "M_CR"}, {74, "M_DR"}, {78, "X_PC"},
    {79, "X_OK"}, {80, "X_ER"}, {77, "M_RI"}, {75, "M_TT"}, {76, "M_TD"},
};
// clang-format on

namespace {

// A half-open range of rows in link_telegrams: `first` is searched, `end` is not.
struct Slice {
    std::size_t first;
    std::size_t end;
};

// Empty, so the search loop makes no pass and an unknown family comes out as kLinkUnknownTelegram.
constexpr Slice kNoSlice = {0, 0};
// Rows 71 to 81, the end of the table; M and X rows are mixed there, so neither family can have a
// narrower slice.
constexpr Slice kUnsolicitedSlice = {71, 82};

// The bounds are row positions, not ids, and must follow the table: a row added to the R family
// moves the end of R and both bounds of each later slice. A row outside its family's slice is
// never found.
Slice slice_for(std::uint8_t family) {
    switch (family) {
        case 'A':
            return {0, 2};
        case 'T':
            return {2, 6};
        case 'R':
            return {6, 30};
        case 'S':
            return {30, 51};
        case 'C':
            return {51, 71};
        case 'M':
        case 'X':
            return kUnsolicitedSlice;
        default:
            return kNoSlice;
    }
}

std::uint16_t search(Slice slice, const std::uint8_t* telegram, std::size_t length,
                     std::uint16_t* id) {
    // The comparison below reads four bytes, so a shorter telegram must be turned away first.
    if (telegram == nullptr || length < kLinkMnemonicLength) return kLinkUnknownTelegram;
    for (std::size_t row = slice.first; row < slice.end; ++row) {
        // Only the mnemonic counts; payload bytes after it are ignored. "M_DR" starts at row 71,
        // matches at row 75 and gives id 74.
        if (std::memcmp(telegram, link_telegrams[row].mnemonic, kLinkMnemonicLength) == 0) {
            // `id` may be null when only the result matters; it is left unwritten when nothing
            // matches.
            if (id) *id = link_telegrams[row].id;
            return kLinkOk;
        }
    }
    return kLinkUnknownTelegram;
}

}  // namespace

std::uint16_t link_find_telegram(const std::uint8_t* telegram, std::size_t length,
                                 std::uint16_t* id) {
    // Tested here as well as in search, because the first byte is read to choose the slice before
    // search runs.
    if (telegram == nullptr || length == 0) return kLinkUnknownTelegram;
    return search(slice_for(telegram[0]), telegram, length, id);
}

std::uint16_t link_find_unsolicited(const std::uint8_t* telegram, std::size_t length,
                                    std::uint16_t* id) {
    if (telegram == nullptr || length == 0) return kLinkUnknownTelegram;
    // No row of this slice begins with another letter, so other families are answered without a
    // scan.
    if (telegram[0] != 'M' && telegram[0] != 'X') return kLinkUnknownTelegram;
    return search(kUnsolicitedSlice, telegram, length, id);
}
