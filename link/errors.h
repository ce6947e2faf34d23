// SPDX-License-Identifier: Apache-2.0
// Result codes of the link layer and the remote operations, and their texts for the user. Every
// code of the message table is named here once; code elsewhere uses the names.
//
//   0          success (kLinkOk)
//   1 to 24    the link's own codes (kLink...): failures of the line and of the exchange
//   23 to 65   the control's error numbers (kCtl...), from the control's T_ER or T_BD and
//              passed through unchanged; the PC sends some of them itself when it refuses a
//              request of the control or breaks a series off
//   100 to 112 the remote operations' codes of the PC side (kPc...); the PC sends some of them
//              in its T_BD, the control some in its T_ER during a program transfer
//   255        an error text sent by the control (link_error_text)
//
// The driver's own results are the negative codes of serial/port_table.h; the link maps them
// to 13 and 14. The tools' own codes (from 256 on) belong to the tools.
#pragma once

#include <cstdint>

// ---- the link's own codes ----
constexpr std::uint16_t kLinkOk = 0;
constexpr std::uint16_t kLinkTimeout = 1;
constexpr std::uint16_t kLinkNoEnq = 2;
constexpr std::uint16_t kLinkNoStartText = 3;
constexpr std::uint16_t kLinkWrongControl = 4;
constexpr std::uint16_t kLinkBlockTooLarge = 5;
constexpr std::uint16_t kLinkBadChecksum = 6;
constexpr std::uint16_t kLinkEotMissing = 7;
constexpr std::uint16_t kLinkNoResponse = 8;
constexpr std::uint16_t kLinkConflict = 9;
constexpr std::uint16_t kLinkNotAcknowledged = 10;
constexpr std::uint16_t kLinkThreeAttempts = 11;
constexpr std::uint16_t kLinkBlockTooLong = 12;
constexpr std::uint16_t kLinkNotReady = 13;
constexpr std::uint16_t kLinkCannotActivate = 14;
constexpr std::uint16_t kLinkBadParameters = 15;
constexpr std::uint16_t kLinkNoTelegram = 16;
constexpr std::uint16_t kLinkMessagePending = 17;
constexpr std::uint16_t kLinkOnlyMessages = 19;
constexpr std::uint16_t kLinkFormatError = 20;
constexpr std::uint16_t kLinkUnexpected = 21;
constexpr std::uint16_t kLinkUnknownTelegram = 22;
constexpr std::uint16_t kLinkKeyPressed = 24;

// ---- the control's error numbers ----
constexpr std::uint16_t kCtlNoPrivilege = 23;
constexpr std::uint16_t kCtlWrongPassword = 30;
constexpr std::uint16_t kCtlBadFileName = 31;
constexpr std::uint16_t kCtlNoSuchFile = 32;
constexpr std::uint16_t kCtlCannotOpen = 33;
constexpr std::uint16_t kCtlExists = 34;
constexpr std::uint16_t kCtlTypeNotAllowed = 35;
constexpr std::uint16_t kCtlCannotDelete = 36;
constexpr std::uint16_t kCtlCannotCreate = 37;
constexpr std::uint16_t kCtlAttributeNotAllowed = 38;
constexpr std::uint16_t kCtlKeyNotPermitted = 39;
constexpr std::uint16_t kCtlNoSuchParameter = 40;
constexpr std::uint16_t kCtlScreenWrong = 41;
constexpr std::uint16_t kCtlWindowNotActive = 42;
constexpr std::uint16_t kCtlDisplayFailed = 43;
constexpr std::uint16_t kCtlKeySimulationNotAllowed = 44;
constexpr std::uint16_t kCtlAccessFailed = 45;
constexpr std::uint16_t kCtlWrongDncState = 46;
constexpr std::uint16_t kCtlCannotChangeDir = 47;
constexpr std::uint16_t kCtlCannotRename = 48;
constexpr std::uint16_t kCtlLoginNotPossible = 49;
constexpr std::uint16_t kCtlBadParameter = 50;
constexpr std::uint16_t kCtlBadNumberFormat = 51;
constexpr std::uint16_t kCtlWrongAddress = 52;
constexpr std::uint16_t kCtlNoSpace = 53;
constexpr std::uint16_t kCtlCannotRemoveDir = 54;
constexpr std::uint16_t kCtlNoSuchDir = 55;
constexpr std::uint16_t kCtlBinaryNotCurrent = 65;

// ---- the remote operations' codes of the PC side ----
constexpr std::uint16_t kPcCannotCreate = 100;
constexpr std::uint16_t kPcCannotStore = 101;
constexpr std::uint16_t kPcNameMismatch = 102;
constexpr std::uint16_t kPcTelegramNotExpected = 103;
constexpr std::uint16_t kPcBadProgramLine = 104;  // also bad screen data
constexpr std::uint16_t kPcProgramEnd = 105;
constexpr std::uint16_t kPcDisplayMismatch = 106;
constexpr std::uint16_t kPcWindowNotDefined = 107;
constexpr std::uint16_t kPcWindowStateChanged = 108;
constexpr std::uint16_t kPcDncBufferFull = 110;
constexpr std::uint16_t kPcTransmissionBroken = 111;
constexpr std::uint16_t kPcDataOverflow = 112;

constexpr std::uint16_t kLinkErrorText = 255;

// Codes below this have entries in the message table.
constexpr std::uint16_t kLinkMessageTableSize = 200;

// True when `code` says that the line itself failed, so that nothing more reaches the control
// (not even a logout): the link's own codes below 20 apart from 5, a block the control sent
// that was too large for the buffer (the line carried it, and the control waits for the next
// request). 20 and above are answers of a control that is still there: the link's 20, 21 and
// 22 (a telegram that came but was malformed, not expected or unknown), the user's key that
// ended a reply wait (24), the control's error numbers and the PC side's codes. Errors: none.
constexpr bool link_line_failed(std::uint16_t code) {
    return code >= kLinkTimeout && code < kLinkFormatError && code != kLinkBlockTooLarge;
}

// The text of a result code, or null when the code has none (0, the empty entries, and every
// code from 200 on). Errors: none.
const char* link_error_message(std::uint16_t code);
