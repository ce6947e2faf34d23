// SPDX-License-Identifier: Apache-2.0
#include "zem/backup_manifest.h"

#include "zem/run.h"

// Loads a backup's manifest and decides whether it can be used: an unreadable or legacy one is
// reported and refused, an incomplete one only brings a warning.
bool zem_take_backup_manifest(ZemRun& run, const std::string& directory, ZemManifest& manifest,
                              std::string& path, const std::string& incomplete_note) {
    std::string problem;
    if (!zem_manifest_of_backup(directory, manifest, path, problem)) {
        run.report_text(path + ": " + problem);
        return false;
    }
    // Checked before the incomplete flag, so a refused manifest gets this one message and no
    // warning.
    if (manifest.legacy) {
        run.report_text(path + " was written by an earlier zem, without checksums or kinds: " +
                        "run zem backup into " + directory + " again first");
        return false;
    }
    if (manifest.incomplete) {
        run.report_text("warning: " + path + " is the manifest of an incomplete backup (" +
                        manifest.why + ")" + incomplete_note);
    }
    return true;
}
