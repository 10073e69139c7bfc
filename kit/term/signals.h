// SPDX-License-Identifier: MIT
// The signals of the full-screen program. An ending signal (SIGINT,
// SIGTERM, SIGHUP) is only noted: the program ends where it can give the
// terminal back with no file write cut short, or, when a write to the
// terminal does not finish (a terminal nobody reads), half a second later
// from the handler. A resize is counted. A crash gives the terminal back
// with bytes prepared beforehand and dies by its signal. Knows no curses.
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
// The bytes go out as far as the terminal takes them without blocking.
void prepare_give_back(std::string_view bytes, const termios* modes);
// Nothing more to give back (curses has done it).
void forget_give_back();

// Marks a stretch in which the program writes to the terminal. An ending
// signal within it, or noted before it, ends the program kGraceMs later
// unless the stretch is over by then: the end it asks for then comes
// from the handler, with the terminal given back as prepared.
class Writing {
 public:
  static constexpr int kGraceMs = 500;
  Writing();
  ~Writing();
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;
};

// Ends the process by `sig` as its default action would.
[[noreturn]] void die_by(int sig);

}  // namespace kit::term::signals
