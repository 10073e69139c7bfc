// SPDX-License-Identifier: MIT
// varnel's spine: start-up, the main loop with its dispatch, shut-down.
#pragma once

#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "kit/ui.h"
#include "shell/environment.h"
#include "shell/reporters.h"

namespace shell {

class App {
 public:
  App(kit::Ui& ui, catalogue::Catalogue& cat, Environment env);

  // Takes the start directory and $RA from the environment, draws the
  // backdrop, main_window and the menu bar, then loads the catalogue.
  void start_up();
  // Until Esc at the main screen or "Quit".
  void run_main_menu();
  // Cursor home and shown, screen cleared in the colours found at start-up.
  void shut_down();

  // Runs the command of a menu code; false when it ends the loop.
  bool dispatch(int code);

  const kit::Rect& main_window() const { return main_window_; }

 private:
  // The backdrop, main_window and the menu bar, for the screen's size.
  void draw_main_screen();
  void draw_status_line();
  void run_disk_command(int code, std::size_t index);
  bool refused_while_pending();
  std::optional<std::size_t> select_disk();

  kit::Ui& ui_;
  catalogue::Catalogue& cat_;
  Environment env_;
  BoxReporter reporter_;
  FailureBoxReporter bbs_failures_;
  // What the last mount or dismount did, on the bottom row until a key.
  std::string result_;
  kit::Rect main_window_;
};

}  // namespace shell
