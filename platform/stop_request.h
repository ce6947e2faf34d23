// SPDX-License-Identifier: Apache-2.0
// Ctrl-C and SIGTERM as a request to stop, for a tool that ends its work in order (breaks a
// transfer off and tells the control, logs out, closes the port) rather than on the spot.
//
// While armed, the first SIGINT or SIGTERM only marks the request. A PlatStopKeyboard then
// reports one ESC key: the library's progress hooks break a long operation off on it (the
// control is told with T_BD 111), and a reply wait or a wait for the control's next telegram
// ends on it (24). A second signal ends the program at once, as it would without the request:
// every restorer runs (restore.h) and the exit code is that of plat_restore_install_signals.
//
// Thread rules: arm and disarm from the main thread; the signal may arrive on any thread.
#pragma once

#include "platform/keyboard.h"

// Takes SIGINT and SIGTERM over (call after plat_restore_install_signals). Errors: none.
void plat_stop_arm();

// Gives SIGINT and SIGTERM back to their handlers of before plat_stop_arm; a request that
// was made stays marked. Errors: none.
void plat_stop_disarm();

// True once a stop was requested. Safe from any thread and from a signal handler.
bool plat_stop_requested();

// The signal that asked for the stop (SIGINT or SIGTERM), 0 while none has.
int plat_stop_signal();

// Forgets a request (for tests). Errors: none.
void plat_stop_clear();

// A keyboard for a tool that takes no answers from a script: keys come from the wrapped
// keyboard only while that is a person's terminal (interactive), so bytes on a standard input
// that is a pipe or a file never end a wait or break a transfer off; and once a stop was
// requested it reports one ESC key before the others. Its wait descriptor polls readable for
// a key of the terminal and for the stop, so a sleeping wait wakes for both.
class PlatStopKeyboard final : public PlatKeyboard {
   public:
    explicit PlatStopKeyboard(PlatKeyboard& inner);
    ~PlatStopKeyboard() override;
    PlatStopKeyboard(const PlatStopKeyboard&) = delete;
    PlatStopKeyboard& operator=(const PlatStopKeyboard&) = delete;

    bool key_waiting() override;
    int read_key() override;
    // No key can come from a script; from a terminal until its input ends. The stop's ESC
    // still comes.
    bool at_end() override;
    bool interactive() override { return inner_.interactive(); }
    int wait_fd() override;
    void on_readable() override;

   private:
    bool stop_key_due() const;
    bool inner_keys() { return inner_.interactive(); }

    PlatKeyboard& inner_;
    int poll_set_ = -1;    // watches the stop and, while it has one, the inner descriptor
    int watched_fd_ = -1;  // the inner descriptor in the set, -1 for none
    bool stop_key_read_ = false;
};
