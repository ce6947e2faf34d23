// SPDX-License-Identifier: Apache-2.0
#include "link/errors.h"

namespace {

// Turns a numeric result code into its user text by direct indexing instead of a search. The texts
// are written as code and text pairs, so the list can have gaps and follow any order; a constexpr
// constructor spreads them over an array indexed by code, and the lookup reads that array after a
// range check. Nothing changes after compilation, so a lookup needs no setup call and no locking.
struct CodeText {
    // Used directly as an array index, so it must stay below kLinkMessageTableSize.
    std::uint16_t code;
    const char* text;
};

// The texts are the system's own, spelling included.
constexpr CodeText kTexts[] = {
    {kLinkTimeout, "General timeout"},
    {kLinkNoEnq, "Character transmission without ENQ"},
    {kLinkNoStartText, "Abort start text transmission (timeout!)"},
    {kLinkWrongControl, "Wrong control character"},
    {kLinkBlockTooLarge, "Block too large"},
    {kLinkBadChecksum, "Wrong horizontal checksum"},
    {kLinkEotMissing, "EOT missing"},
    {kLinkNoResponse, "No response from ZEM"},
    {kLinkConflict, "Transmission conflict"},
    {kLinkNotAcknowledged, "Block not acknowledged"},
    {kLinkThreeAttempts, "Error in transmission (three attempts)"},
    {kLinkBlockTooLong, "Text block transmission time too long"},
    {kLinkNotReady, "Interface not ready"},
    {kLinkCannotActivate, "Interface cannot be activated"},
    {kLinkBadParameters, "Wrong initializing parameters"},
    {kLinkNoTelegram, "No telegram received, although expected"},
    {kLinkMessagePending, "Message not yet quitted"},
    {kLinkFormatError, "Formatting error"},
    {kLinkUnexpected, "Telegram not expected"},
    {kLinkUnknownTelegram, "Telegram unknown"},
    {kCtlNoPrivilege, "No privilege (log in) for this telegram"},
    {kCtlWrongPassword, "Wrong password"},
    {kCtlBadFileName, "File name invalid"},
    {kCtlNoSuchFile, "File does not exist"},
    {kCtlCannotOpen, "File cannot be opened"},
    {kCtlExists, "File/Dir already exists"},
    {kCtlTypeNotAllowed, "File type not allowed"},
    {kCtlCannotDelete, "File cannot be deleted"},
    {kCtlCannotCreate, "File cannot be created"},
    {kCtlAttributeNotAllowed, "Changing this attribute not allowed"},
    {kCtlKeyNotPermitted, "Key code not permitted"},
    {kCtlNoSuchParameter, "Machine parameter does not exist"},
    {kCtlScreenWrong, "Window type/screen number wrong or inhibited"},
    {kCtlWindowNotActive, "Window not active"},
    {kCtlDisplayFailed, "Error while transferring information from the ZEM display"},
    {kCtlKeySimulationNotAllowed, "Key simulation not allowed (ZEM keyboard not inhibited)"},
    {kCtlAccessFailed, "Access to file not possible"},
    {kCtlWrongDncState, "Wrong DNC status"},
    {kCtlCannotChangeDir, "Changing directory or drive not possible"},
    {kCtlCannotRename, "File cannot be renamed"},
    {kCtlLoginNotPossible, "Log in not possible"},
    {kCtlBadParameter, "Parameter errror"},
    {kCtlBadNumberFormat, "Wrong number format"},
    {kCtlWrongAddress, "Wrong memory address"},
    {kCtlNoSpace, "Not enough space"},
    {kCtlCannotRemoveDir, "Directory cannot be removed"},
    {kCtlNoSuchDir, "Directory not exists"},
    {kCtlBinaryNotCurrent, "Binary code on control not actual"},
    {kPcCannotCreate, "File cannot be created"},
    {kPcCannotStore, "Not enough space"},
    {kPcNameMismatch, "Program name does not match file name"},
    {kPcTelegramNotExpected, "Telegram not expected"},
    {kPcBadProgramLine, "Error in program line"},
    {kPcProgramEnd, "End of program already reached"},
    {kPcDisplayMismatch, "Error while transferring information from the ZEM display"},
    {kPcWindowNotDefined, "Window not (yet) defined"},
    {kPcWindowStateChanged, "Window status has been changed"},
    {kPcDncBufferFull, "DNC buffer full"},
    {kPcTransmissionBroken, "Transmission broken"},
    {kPcDataOverflow, "Data overflow scope"},
};

// The message table proper: one entry per code below kLinkMessageTableSize, built once from
// the list above.
struct MessageTable {
    // The initializer sets every entry to null first, so a code without a text, such as 19 or 24,
    // yields null and not an indeterminate pointer.
    const char* entries[kLinkMessageTableSize] = {};
    constexpr MessageTable() {
        // If a code were listed twice, the later text would silently win. A code of 200 or more
        // would write past the array, which constant evaluation rejects, so the mistake stops the
        // build.
        for (const CodeText& t : kTexts) entries[t.code] = t.text;
    }
};

// Being constexpr, the table is complete before any dynamic initialization, so even constructors
// of static objects may ask for a text.
constexpr MessageTable kTable;

}  // namespace

// The result points to a string literal: it stays valid for the whole run and must not be freed.
// Callers have to check for null before printing it.
const char* link_error_message(std::uint16_t code) {
    // The code is unsigned, so the upper bound is the only check needed: 8 gives "No response from
    // ZEM", while 255 lies outside the table and gives null without reading it.
    return code < kLinkMessageTableSize ? kTable.entries[code] : nullptr;
}
