// SPDX-License-Identifier: MIT
// The signals of both programs. An ending signal (SIGINT, SIGTERM, SIGHUP)
// ends a command for scripts at once until its files begin to change; from
// then on, and on the full screen from the start, it is only held: the
// program ends where it can, with no file write cut short. The full screen
// also counts resizes, gives the terminal back on a crash with bytes
// prepared beforehand, and ends from the handler half a second after an
// ending signal when a write to the terminal does not finish (a terminal
// nobody reads). Knows no curses and no BBS file.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace signals {

// The commands' handlers: an ending signal ends the program by it (status
// 128 + n to a shell). Ending signals ignored at start (nohup) stay ignored.
void install_ending_signals();

// From here on an ending signal is held for later.
void defer_ending_signals();

// The ending signal held since defer_ending_signals, 0 while none has come.
int held_ending_signal();

// Ends the process by `sig` as its default action would.
[[noreturn]] void end_by_signal(int sig);

// The full screen's handlers: ending signals held from the start, resizes
// counted, crashes giving the terminal back.
void install_screen_signals();
// Puts back what install_screen_signals found.
void uninstall_screen_signals();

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
// signal within it, or held before it, ends the program kGraceMs later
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

}  // namespace signals
