// SPDX-License-Identifier: Apache-2.0
// The manifest of a backup: one tab-separated line per directory and file the backup took,
// after a heading line that names the columns:
//
//     name           size  mtime                attributes  kind    bits        sha256
//     PLC:\SUB       0     2024-03-05T14:07:08  D           dir     0x00000010
//     PLC:\SUB\X.NC  2     2024-03-05T14:07:08              binary  0x00000000  <64 hex digits>
//
// `name` is the control's name as UTF-8, `size` the byte count of the stored file, `mtime` the
// control's modification time (ISO 8601, local time), `attributes` the control's names of the
// attribute bits, `kind` "dir", "binary" or "text" (how the file was fetched), `bits` the
// attribute bits themselves, `sha256` the stored file's SHA-256 (empty for a directory). The
// manifests of earlier versions had the first four columns only; they are read (as binary
// files without a checksum) so that a backup made by one can be run again.
//
// A complete run's manifest is MANIFEST.tsv. A run that did not take everything (stopped, cut
// off, or with files left out) writes MANIFEST.incomplete.tsv instead, whose first line is
// "# incomplete: <why>", and leaves MANIFEST.tsv of the last complete run as it was. Both are
// written under a temporary name and renamed into place, so a reader never sees half a
// manifest. Lines that begin with "#" are comments.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "remote/file_transfer.h"
#include "zem/listing.h"

constexpr char kZemManifest[] = "MANIFEST.tsv";
constexpr char kZemManifestIncomplete[] = "MANIFEST.incomplete.tsv";

// The write-protection bit of the control's attributes (its listing's read-only bit).
constexpr std::uint32_t kZemAttributeProtected = 0x01;

enum class ZemManifestKind { kDirectory, kBinary, kText };

struct ZemManifestEntry {
    std::string name;  // the control's name as it sent it (ISO 8859-1, not UTF-8)
    ZemManifestKind kind = ZemManifestKind::kBinary;
    std::uint64_t size = 0;
    std::string mtime;       // "2024-03-05T14:07:08"; empty when the control gave none
    std::string attributes;  // "R,A"
    std::uint32_t bits = 0;
    std::string sha256;  // empty for a directory
    bool directory() const { return kind == ZemManifestKind::kDirectory; }
    bool is_protected() const { return (bits & kZemAttributeProtected) != 0; }
    // The transfer type the file moves with to and from the control.
    std::uint16_t transfer_type() const {
        return kind == ZemManifestKind::kText ? kCmdTransferText : kCmdTransferBinary;
    }
};

struct ZemManifest {
    std::vector<ZemManifestEntry> entries;
    bool incomplete = false;
    bool legacy = false;  // of an earlier version: no kind, bits or checksums
    std::string why;      // the reason of an incomplete one
};

// The control's name (ISO 8859-1) as UTF-8 for the manifest and the local files, and back.
// from_utf8 gives false for a text that is no name of the control.
std::string zem_name_to_utf8(const std::string& name);
bool zem_name_from_utf8(const std::string& text, std::string& name);

// Reads the manifest at `path`. Returns true. Errors: false with `problem` set ("line 4: ..."
// or the system's reason; errno is set for a file that cannot be read, 0 otherwise).
bool zem_manifest_read(const std::string& path, ZemManifest& manifest, std::string& problem);

// Writes `manifest` to `path` through a temporary file beside it, synced before it takes the
// name. Returns true. Errors: false with errno set.
bool zem_manifest_write(const std::string& path, const ZemManifest& manifest);

// The manifest of the backup in `directory`: MANIFEST.tsv, or MANIFEST.incomplete.tsv when
// only that one is there (`manifest.incomplete` says so). Errors: as zem_manifest_read; a
// directory without either gives false with errno ENOENT.
bool zem_manifest_of_backup(const std::string& directory, ZemManifest& manifest, std::string& path,
                            std::string& problem);

// The directory of the control's name: "PLC:\" for "PLC:\X.NC", "PLC:\SUB" for
// "PLC:\SUB\X.NC"; empty for a name without one.
std::string zem_control_parent(const std::string& name);
// The last part of the control's name ("X.NC").
std::string zem_control_leaf(const std::string& name);
// The local path below a backup directory of the control's name: "PLC/SUB/X.NC", its
// letters as UTF-8.
std::string zem_backup_relative_path(const std::string& name);

// The directories to visit for `entries`, each drive's top first and then every directory in
// the order the manifest gives it, with the indexes of the entries each holds.
struct ZemManifestDirectory {
    std::string name;  // "PLC:\" or "PLC:\SUB"
    std::vector<std::size_t> entries;
};
std::vector<ZemManifestDirectory> zem_manifest_directories(
    const std::vector<ZemManifestEntry>& entries);

// The DOS date and time words of the control's listing as seconds since 1970 (local time);
// -1 for date 0.
std::int64_t zem_dos_time_seconds(std::uint16_t date, std::uint16_t time);
