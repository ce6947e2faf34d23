// SPDX-License-Identifier: Apache-2.0
// The standard serial rates and their termios speed codes, for every program of the project
// that sets or reads a tty's rate.
#pragma once

#include <termios.h>

// The termios speed of a standard rate in bits per second; false for any other rate.
bool plat_tty_speed_of(long baud, speed_t& code);

// The bits per second of a termios speed; 0 when it is not a standard rate.
long plat_tty_baud_of(speed_t code);
