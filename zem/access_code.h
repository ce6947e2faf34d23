// SPDX-License-Identifier: Apache-2.0
// The control's access code, for the commands that change a file's write protection (and
// restore and the text screens after them): from --access-code-file, from ZEM_ACCESS_CODE,
// from the machine's access-code-file, or asked for at the terminal without echo, in that
// order. ZEM_ACCESS_CODE is taken out of the environment as zem starts, its bytes wiped, so
// that /proc/PID/environ does not show it while zem runs. The code is never printed, logged or
// traced (the trace masks run.access_code()).
#pragma once

class ZemRun;

// Takes ZEM_ACCESS_CODE out of the environment (kept for zem_obtain_access_code, its bytes in
// the environment wiped). Call once at the start, before anything else reads the
// environment. Errors: none.
void zem_take_access_code_variable();

// Fills run.access_code() as said above. Returns true. Errors: false once the reason has been
// reported ("zem: protect: no access code: ..."; a file that is open to others, too long a
// code); the run then ends with exit code 1 before anything is opened.
bool zem_obtain_access_code(ZemRun& run);
