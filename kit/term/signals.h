// SPDX-License-Identifier: MIT
// The signals of the full-screen program. An ending signal (SIGINT,
// SIGTERM, SIGHUP) is only noted: the program ends where it can give the
// terminal back with no file write cut short. A resize is counted. A crash
// gives the terminal back with bytes prepared beforehand and dies by its
// signal. Knows no curses.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace kit::term::signals {

// Installs the handlers. Ending signals ignored at start (nohup) stay
// ignored.
void install();
// Puts back what install() found.
void uninstall();

// The ending signal that has arrived, 0 while none has.
int ending();
// How many resize signals have arrived.
int resizes();
// The ending signals and SIGWINCH: what a wait must be cut short by.
sigset_t awaited();

// How the terminal is given back when curses cannot: the bytes to send
// and the terminal modes to set again. Until then a crash sends nothing.
void prepare_give_back(std::string_view bytes, const termios* modes);
// Nothing more to give back (curses has done it).
void forget_give_back();

// Ends the process by `sig` as its default action would.
[[noreturn]] void die_by(int sig);

}  // namespace kit::term::signals
