// SPDX-License-Identifier: Apache-2.0
#include "sim/registry.h"

#include <cstring>

#include "link/telegrams.h"

namespace {

// Keeps handlers, options and script step kinds in three vectors and looks them up by linear
// search. Each add() first runs the find function of its kind, so a name enters its vector once,
// and a rejected entry leaves a text in problems_ for a caller to read later. The pointers the
// find functions return point into these vectors, so a further add() of the same kind can
// invalidate them.
template <typename Entry, typename Key>
const Entry* find_by(const std::vector<Entry>& entries, Key matches) {
    for (const Entry& e : entries) {
        if (matches(e)) return &e;
    }
    return nullptr;
}

}  // namespace

void SimRegistry::add(const SimHandler& handler) {
    const auto* mnemonic = reinterpret_cast<const std::uint8_t*>(handler.mnemonic);
    // Tested before the lookup, because find_handler reads exactly kLinkMnemonicLength bytes from
    // the pointer it gets.
    if (std::strlen(handler.mnemonic) != kLinkMnemonicLength || handler.serve == nullptr) {
        problems_.push_back(std::string("handler \"") + handler.mnemonic +
                            "\" is not a four-character mnemonic with a function");
    } else if (find_handler(mnemonic, kLinkMnemonicLength) != nullptr) {
        problems_.push_back(std::string("two handlers for ") + handler.mnemonic);
    } else {
        handlers_.push_back(handler);
    }
}

void SimRegistry::add(const SimTopicOption& option) {
    if (find_option(option.name) != nullptr) {
        problems_.push_back(std::string("two options ") + option.name);
    } else {
        options_.push_back(option);
    }
}

void SimRegistry::add(const SimScriptStepKind& kind) {
    if (find_step(kind.keyword) != nullptr) {
        problems_.push_back(std::string("two script steps ") + kind.keyword);
    } else {
        steps_.push_back(kind);
    }
}

const SimHandler* SimRegistry::find_handler(const std::uint8_t* telegram,
                                            std::size_t length) const {
    if (length < kLinkMnemonicLength) return nullptr;
    return find_by(handlers_, [&](const SimHandler& h) {
        // Compares the leading bytes only, so a telegram "R_SD" plus a selector byte finds the
        // handler "R_SD". The length check above keeps the read inside the telegram.
        return std::memcmp(h.mnemonic, telegram, kLinkMnemonicLength) == 0;
    });
}

const SimTopicOption* SimRegistry::find_option(const std::string& name) const {
    return find_by(options_, [&](const SimTopicOption& o) { return name == o.name; });
}

const SimScriptStepKind* SimRegistry::find_step(const std::string& keyword) const {
    return find_by(steps_, [&](const SimScriptStepKind& k) { return keyword == k.keyword; });
}

SimRegistry& sim_registry() {
    // Made on first use, so that it exists whatever order the topic files initialise in.
    static SimRegistry registry;
    return registry;
}
