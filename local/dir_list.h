// SPDX-License-Identifier: Apache-2.0
// The two sorted directory lists: the local list (the PC's files, filled by loc_read_dir) and
// the remote list (the control's files, filled from its directory replies). Entries are
// inserted in display order, so a listing is never sorted afterwards: in the local list
// directories come first; each group is in name order, or, on request, files in order of
// extension. Inside the lists times are DOS date and time words; callers exchange them as
// 32-bit times (seconds since 1970-01-01 00:00 UTC) through loc_dir_add_remote and
// loc_dir_next.
//
// Thread rules: the lists are state of the process, for one thread. Nodes belong to their
// list: loc_dir_free releases them, and a pointer from loc_dir_first is good until then.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kLocDirNameSize = 21;  // 20 characters and the terminating zero

// DOS attribute bits of PC entries.
constexpr std::uint32_t kLocAttrReadOnly = 0x01;
constexpr std::uint32_t kLocAttrHidden = 0x02;
constexpr std::uint32_t kLocAttrSystem = 0x04;
constexpr std::uint32_t kLocAttrVolume = 0x08;
constexpr std::uint32_t kLocAttrDirectory = 0x10;
constexpr std::uint32_t kLocAttrArchive = 0x20;

enum class LocDirList : std::uint8_t { Local = 0, Remote = 1 };

// One entry with its time as DOS words: the record loc_dir_insert takes.
struct DirRecord {
    char name[kLocDirNameSize] = {};
    std::uint32_t size = 0;  // bytes (0 for directories)
    std::uint16_t date = 0;  // DOS date word
    std::uint16_t time = 0;  // DOS time word
    // For PC entries the DOS attribute bits above; for the control's entries its own bits.
    std::uint32_t attributes = 0;
};

// One entry with its time in seconds since 1970: the record of loc_dir_add_remote and
// loc_dir_next.
struct DirTimeRecord {
    char name[kLocDirNameSize] = {};
    std::uint32_t size = 0;
    std::uint32_t time = 0;  // 0 when no time is known
    std::uint32_t attributes = 0;
};

// A node of a list.
struct DirEntry {
    char name[kLocDirNameSize] = {};
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint32_t attributes = 0;
    std::uint16_t mark = 0;  // 0 when made; free for the caller's use
    DirEntry* prev = nullptr;
    DirEntry* next = nullptr;
};

// loc_dir_insert's results.
constexpr int kLocDirInserted = 0;
constexpr int kLocDirNoMemory = 1;

// Inserts a copy of `record` into `list` at its place in display order; with `by_ext` entries
// that are not grouped (local files, every remote entry) are ordered by extension (the text
// after the first dot), then by name. Names compare byte by byte, case counting. A new entry
// goes before an entry of the same name, and after entries of the same extension key. An
// entry named "." is not inserted; ".." is. A name is taken up to 20 characters.
// Returns kLocDirInserted (also for "."), or kLocDirNoMemory when no node could be had (the
// list is unchanged). Errors: kLocDirNoMemory.
int loc_dir_insert(const DirRecord& record, LocDirList list, bool by_ext);

// Inserts the control's entry `record` into the remote list, its time turned into DOS words
// (local time; a time of 0 stays date 0 and time 0; seconds rounded down to an even number).
// Returns loc_dir_insert's result. Errors: kLocDirNoMemory.
int loc_dir_add_remote(const DirTimeRecord& record, bool by_ext);

// Walks the local list: with `restart` from its first entry, else from where the last call
// left off. Copies the entry into `out` with its time as seconds since 1970 (0 for date 0).
// Returns 0, or 1 when the list is empty or the walk is at its end (`out` is untouched).
// Errors: none besides the end.
int loc_dir_next(bool restart, DirTimeRecord& out);

// The first node of a list (null when it is empty); follow `next` from there. Errors: none.
const DirEntry* loc_dir_first(LocDirList list);

// Releases every node of a list; releasing the local list also ends its walk. Errors: none.
void loc_dir_free(LocDirList list);
