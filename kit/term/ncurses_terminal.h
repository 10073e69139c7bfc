// SPDX-License-Identifier: MIT
// The ncurses backend: the only code that talks to the real terminal.
#pragma once

#include <memory>

#include "kit/terminal.h"
#include "kit/terminal_settings.h"

namespace kit::term {

class NcursesTerminal : public Terminal {
 public:
  // Enters full-screen mode (initscr, raw, keypad, mouse unless the settings
  // say no, colours unless they or the terminal have none).
  explicit NcursesTerminal(const TerminalSettings& settings);
  // Gives the terminal back exactly as it was (endwin).
  ~NcursesTerminal() override;

  int rows() const override;
  int cols() const override;
  bool colour() const override;
  Event next_event() override;
  void present(const Screen& screen) override;
  void beep() override;
  void suspend() override;
  void resume() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kit::term
