// SPDX-License-Identifier: Apache-2.0
// The manifest of a backup as restore and verify take it: one written by this zem (with kinds
// and checksums), a warning when it is that of an incomplete backup.
#pragma once

#include <string>

#include "zem/manifest.h"

class ZemRun;

// Reads the manifest of the backup in `directory` into `manifest`, `path` the file it came
// from. An incomplete backup's
// manifest is taken with a warning on standard error, ending in `incomplete_note` (such as
// ": restoring what it names"). Returns true. Errors: false once the reason is reported (no
// manifest, one that cannot be read, one of an earlier zem).
bool zem_take_backup_manifest(ZemRun& run, const std::string& directory, ZemManifest& manifest,
                              std::string& path, const std::string& incomplete_note);
