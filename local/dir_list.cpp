// SPDX-License-Identifier: Apache-2.0
#include "local/dir_list.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/dos_time.h"

namespace {

// The attribute bit that puts an entry into a sort class, or kNoClass.
constexpr std::uint8_t kNoClass = 255;
// A bit number, not a mask: has_bit shifts 1 by it, so 4 tests 0x10, which is kLocAttrDirectory.
constexpr std::uint8_t kDirectoryBit = 4;

// first and last are either both null or both set, and inserting and freeing must keep it so. The
// class bits are what puts local directories ahead of files.
struct ListState {
    DirEntry* first = nullptr;
    DirEntry* last = nullptr;
    std::uint8_t class1_bit;
    std::uint8_t class2_bit;
};

// Local: directories first. Remote: one group.
ListState lists[2] = {{nullptr, nullptr, kDirectoryBit, kNoClass},
                      {nullptr, nullptr, kNoClass, kNoClass}};
// The node that the next loc_dir_next call copies out; null when the walk is at its end. It points
// into the local list, so it must not outlive those nodes.
const DirEntry* walk_cursor = nullptr;

// kNoClass matches no entry, which leaves that group empty. The limit of 32 is tested before the
// shift, because a shift by 32 or more is undefined.
bool has_bit(std::uint32_t attributes, std::uint8_t bit) {
    return bit != kNoClass && bit < 32 && (attributes & (1u << bit)) != 0;
}

int name_compare(const char* a, const char* b) {
    return std::strcmp(a, b);
}

// The extension order key: the text after the first dot, two blanks, the whole name.
std::string extension_key(const char* name) {
    // For "a.tar.gz" the key becomes "tar.gz  a.tar.gz". Without a dot the key starts with the two
    // blanks, so "README" sorts ahead of "a.txt".
    const char* dot = std::strchr(name, '.');
    std::string key = dot ? dot + 1 : "";
    key += "  ";
    key += name;
    return key;
}

// The node before which a new entry goes, or null for the end of the list.
DirEntry* insert_position(const ListState& list, const DirEntry& entry, bool by_ext) {
    auto class1 = [&](const DirEntry* e) { return has_bit(e->attributes, list.class1_bit); };
    auto class2 = [&](const DirEntry* e) { return has_bit(e->attributes, list.class2_bit); };

    DirEntry* p = list.first;
    if (class1(&entry)) {
        while (p && class1(p) && name_compare(p->name, entry.name) < 0) p = p->next;
        return p;
    }
    if (class2(&entry)) {
        while (p && class1(p)) p = p->next;
        while (p && class2(p) && name_compare(p->name, entry.name) < 0) p = p->next;
        return p;
    }
    while (p && (class1(p) || class2(p))) p = p->next;
    if (!by_ext) {
        while (p && name_compare(p->name, entry.name) < 0) p = p->next;
        return p;
    }
    // The new key is built once, a node's key as the walk passes it. Equal keys are skipped here,
    // while name order stops at an equal name.
    std::string key = extension_key(entry.name);
    while (p && extension_key(p->name) <= key) p = p->next;
    return p;
}

// Relies on the null links of a fresh node: at either end of the list the outer link is left as it
// is.
void link_before(ListState& list, DirEntry* node, DirEntry* before) {
    if (!list.first) {
        list.first = list.last = node;
    } else if (!before) {
        node->prev = list.last;
        list.last->next = node;
        list.last = node;
    } else {
        node->next = before;
        // The old before->prev is still needed for the neighbour's link, so it is overwritten
        // last.
        node->prev = before->prev;
        if (before->prev) {
            before->prev->next = node;
        } else {
            list.first = node;
        }
        before->prev = node;
    }
}

}  // namespace

int loc_dir_insert(const DirRecord& record, LocDirList list, bool by_ext) {
    if (std::strcmp(record.name, ".") == 0) return kLocDirInserted;
    ListState& state = lists[static_cast<int>(list)];

    DirEntry* node = new (std::nothrow) DirEntry;
    if (!node) return kLocDirNoMemory;
    // Copies 20 bytes and sets the end itself, so a record name that fills its array without a
    // terminating zero still gives a proper string.
    std::memcpy(node->name, record.name, sizeof node->name - 1);
    node->name[sizeof node->name - 1] = '\0';
    node->size = record.size;
    node->date = record.date;
    node->time = record.time;
    node->attributes = record.attributes;
    link_before(state, node, insert_position(state, *node, by_ext));
    return kLocDirInserted;
}

int loc_dir_add_remote(const DirTimeRecord& record, bool by_ext) {
    DirRecord dos;
    std::memcpy(dos.name, record.name, sizeof dos.name);
    dos.size = record.size;
    PlatDosStamp stamp = plat_dos_from_time(record.time);
    dos.date = stamp.date;
    dos.time = stamp.time;
    dos.attributes = record.attributes;
    return loc_dir_insert(dos, LocDirList::Remote, by_ext);
}

int loc_dir_next(bool restart, DirTimeRecord& out) {
    const ListState& local = lists[static_cast<int>(LocDirList::Local)];
    if (!local.last) return 1;
    // Without restart, a walk that has ended stays ended, and one not yet begun returns 1 even
    // when the list has entries.
    if (restart) walk_cursor = local.first;
    if (!walk_cursor) return 1;
    std::memcpy(out.name, walk_cursor->name, sizeof out.name);
    out.size = walk_cursor->size;
    out.time = plat_time_from_dos(walk_cursor->date, walk_cursor->time);
    out.attributes = walk_cursor->attributes;
    walk_cursor = walk_cursor->next;
    return 0;
}

const DirEntry* loc_dir_first(LocDirList list) {
    return lists[static_cast<int>(list)].first;
}

void loc_dir_free(LocDirList list) {
    ListState& state = lists[static_cast<int>(list)];
    for (DirEntry* node = state.first; node;) {
        // The link is read before the node that holds it is deleted.
        DirEntry* next = node->next;
        delete node;
        node = next;
    }
    state.first = state.last = nullptr;
    if (list == LocDirList::Local) walk_cursor = nullptr;
}
