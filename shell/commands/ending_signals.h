// SPDX-License-Identifier: MIT
// The ending signals (SIGINT, SIGTERM, SIGHUP) of the commands for scripts.
// They end a command at once, until its files begin to change: from then
// on one takes effect when the command has finished, its result said, so
// that a mount or a dismount is never cut in the middle of its pass.
#pragma once

namespace shell {

// Installs the handlers. The program then ends by the signal (status
// 128 + n to a shell).
void install_ending_signals();

// From here to the end of the command a signal is held for later.
void defer_ending_signals();

// The signal held since defer_ending_signals, 0 when none came.
int held_ending_signal();

// Ends the program by `sig`, as its default action does.
[[noreturn]] void end_by_signal(int sig);

}  // namespace shell
