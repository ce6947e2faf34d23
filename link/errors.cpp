#include "link/errors.h"

namespace {

struct CodeText {
    std::uint16_t code;
    const char* text;
};

// The texts are the system's own, spelling included.
constexpr CodeText kTexts[] = {
    {1, "General timeout"},
    {2, "Character transmission without ENQ"},
    {3, "Abort start text transmission (timeout!)"},
    {4, "Wrong control character"},
    {5, "Block too large"},
    {6, "Wrong horizontal checksum"},
    {7, "EOT missing"},
    {8, "No response from ZEM"},
    {9, "Transmission conflict"},
    {10, "Block not acknowledged"},
    {11, "Error in transmission (three attempts)"},
    {12, "Text block transmission time too long"},
    {13, "Interface not ready"},
    {14, "Interface cannot be activated"},
    {15, "Wrong initializing parameters"},
    {16, "No telegram received, although expected"},
    {17, "Message not yet quitted"},
    {20, "Formatting error"},
    {21, "Telegram not expected"},
    {22, "Telegram unknown"},
    {23, "No privilege (log in) for this telegram"},
    {30, "Wrong password"},
    {31, "File name invalid"},
    {32, "File does not exist"},
    {33, "File cannot be opened"},
    {34, "File/Dir already exists"},
    {35, "File type not allowed"},
    {36, "File cannot be deleted"},
    {37, "File cannot be created"},
    {38, "Changing this attribute not allowed"},
    {39, "Key code not permitted"},
    {40, "Machine parameter does not exist"},
    {41, "Window type/screen number wrong or inhibited"},
    {42, "Window not active"},
    {43, "Error while transferring information from the ZEM display"},
    {44, "Key simulation not allowed (ZEM keyboard not inhibited)"},
    {45, "Access to file not possible"},
    {46, "Wrong DNC status"},
    {47, "Changing directory or drive not possible"},
    {48, "File cannot be renamed"},
    {49, "Log in not possible"},
    {50, "Parameter errror"},
    {51, "Wrong number format"},
    {52, "Wrong memory address"},
    {53, "Not enough space"},
    {54, "Directory cannot be removed"},
    {55, "Directory not exists"},
    {65, "Binary code on control not actual"},
    {100, "File cannot be created"},
    {101, "Not enough space"},
    {102, "Program name does not match file name"},
    {103, "Telegram not expected"},
    {104, "Error in program line"},
    {105, "End of program already reached"},
    {106, "Error while transferring information from the ZEM display"},
    {107, "Window not (yet) defined"},
    {108, "Window status has been changed"},
    {110, "DNC buffer full"},
    {111, "Transmission broken"},
    {112, "Data overflow scope"},
};

// The message table proper: one entry per code below kLinkMessageTableSize, built once from
// the list above.
struct MessageTable {
    const char* entries[kLinkMessageTableSize] = {};
    constexpr MessageTable() {
        for (const CodeText& t : kTexts) entries[t.code] = t.text;
    }
};

constexpr MessageTable kTable;

}  // namespace

const char* link_error_message(std::uint16_t code) {
    return code < kLinkMessageTableSize ? kTable.entries[code] : nullptr;
}
