// SPDX-License-Identifier: MIT
// What the user asks of the terminal through the environment, read once at
// start-up and handed to the terminal backend, which reads no variable.
#pragma once

#include <functional>
#include <string>

namespace kit {

struct TerminalSettings {
  std::string term;               // TERM, for what curses cannot tell (xterm's meta modes)
  bool colour = true;             // NO_COLOR set and not empty: monochrome
  bool terminal_palette = false;  // VPALETTE exactly "TERMINAL": the terminal's own 16 colours
  bool mouse = true;              // VMOUSE exactly "NO": no mouse
  int escape_delay_ms = 25;       // ESCDELAY when it is a number, up to a minute
};

// The settings the variables give; `variable` returns a variable's value,
// or nullptr when it is unset.
TerminalSettings terminal_settings(const std::function<const char*(const char*)>& variable);

// This process's.
TerminalSettings process_terminal_settings();

// The milliseconds a lone Esc waits: ESCDELAY when it is a number, else 25.
int escape_delay_ms(const char* escdelay);

}  // namespace kit
