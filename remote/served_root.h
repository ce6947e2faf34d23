// SPDX-License-Identifier: Apache-2.0
// The PC's files as the control sees them when the PC serves its requests: one served root
// (local/root.h), set by the serving program before it answers anything. Every answer that
// takes a path from the control looks it up in this root, so no path can reach a file
// outside the directories the serving program named. The control's drive and directory
// changes (C_DC) move the root's current drive and directory, never the root itself.
//
// Thread rules: set before the serving starts and used by the thread that serves.
#pragma once

class LocRoot;

// Makes `root` (not owned; null for none) the served root. Errors: none.
void cmd_set_served_root(LocRoot* root);

// The served root, or null while none is set: the answers then refuse every path with the
// code their request gives a name it cannot use.
LocRoot* cmd_served_root();
