// Result codes of the link layer and the remote operations, and their texts for the user.
// 0 is success; 1 to 24 are the link's own codes; 23 to 65 the control's error numbers, which
// pass through unchanged; 100 to 112 the PC side of the remote operations; 255 an error text
// sent by the control (link_error_text); 9000 the erase tool's unusable erase command file.
#pragma once

#include <cstdint>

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

// The control's error numbers that the library names.
constexpr std::uint16_t kCtlNoPrivilege = 23;
constexpr std::uint16_t kCtlWrongPassword = 30;
constexpr std::uint16_t kCtlBadFileName = 31;
constexpr std::uint16_t kCtlNoSuchFile = 32;
constexpr std::uint16_t kCtlCannotOpen = 33;
constexpr std::uint16_t kCtlCannotDelete = 36;
constexpr std::uint16_t kCtlAttributeNotAllowed = 38;
constexpr std::uint16_t kCtlBadParameter = 50;

// PC-side codes of the remote operations.
constexpr std::uint16_t kPcCannotStore = 101;
constexpr std::uint16_t kPcTransmissionBroken = 111;
constexpr std::uint16_t kPcTelegramNotExpected = 103;
constexpr std::uint16_t kPcWindowNotDefined = 107;
constexpr std::uint16_t kPcWindowStateChanged = 108;

constexpr std::uint16_t kLinkErrorText = 255;
constexpr std::uint16_t kAppBadCommandFile = 9000;

// Codes below this have entries in the message table.
constexpr std::uint16_t kLinkMessageTableSize = 200;

// The text of a result code, or null when the code has none (0, the empty entries, and every
// code from 200 on).
const char* link_error_message(std::uint16_t code);
