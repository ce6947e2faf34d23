// SPDX-License-Identifier: Apache-2.0
#include "zem/telegrams_seen.h"

#include <cstdio>

#include "zem/progress.h"

namespace {

// Turns each telegram seen on the line into an optional line on standard error, a count of
// messages and an optional queue of mnemonics. zem_telegram_seen feeds all three from file-level
// state, which the switches set and the other functions read without a lock. Taking the queue
// empties it, while the message count is not reset.
constexpr std::size_t kKeptMax = 64;

bool showing = false;
bool keeping = false;
std::vector<std::string> kept;
std::uint32_t messages = 0;

std::string printable(const char* mnemonic, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(mnemonic[i]);
        // A control byte could disturb the terminal, so 'A' followed by 0x1B becomes "A?".
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
}

}  // namespace

void zem_show_telegrams(bool on) {
    showing = on;
}

void zem_keep_received(bool on) {
    keeping = on;
    // Switching off drops what was not taken; switching on again leaves the queue as it is.
    if (!on) kept.clear();
}

std::uint32_t zem_messages_received() {
    return messages;
}

std::vector<std::string> zem_take_received() {
    std::vector<std::string> taken;
    taken.swap(kept);
    return taken;
}

void zem_telegram_seen(PlatTraceDirection direction, const char* mnemonic,
                       std::size_t mnemonic_length, std::size_t length) {
    bool received = direction == PlatTraceDirection::kReceived;
    std::string shown = printable(mnemonic, mnemonic_length);
    if (showing) {
        zem_progress_clear_line();
        std::fprintf(stderr, "zem: %s %s, %zu bytes\n", received ? "received" : "sent",
                     shown.c_str(), length);
        std::fflush(stderr);
    }
    // Counted whether or not showing or keeping is on.
    if (received && shown == "X_PC") ++messages;
    if (keeping && received) {
        // The 65th mnemonic pushes out the first.
        if (kept.size() == kKeptMax) kept.erase(kept.begin());
        kept.push_back(shown);
    }
}
