// SPDX-License-Identifier: MIT
#include "shell/about.h"

#include "kit/message_box.h"

namespace shell {

// Holds the text of the About box and shows it. about_lines builds the vector on its first call
// and returns a reference to that same object from then on, which show_about hands to the text
// box.
const std::vector<std::string>& about_lines() {
  static const std::vector<std::string> lines = {
      "     The Varnel!",
      "Version 1.00  06-26-93",
      "",
      "Marks BBS file groups as removable",
      "disks and puts each disk online or",
      "offline in FGROUPS.RA and FILES.RA.",
      "Each disk's attributes are kept in",
      "DISKS.DAT in the start directory.",
      "The listing tool is varlist.",
      "",
      "Manual: man varnel, man varlist",
      "and the README of the source tree.",
  };
  return lines;
}

void show_about(kit::Ui& ui) {
  // Sixteen rows: all twelve lines visible with the box's margins.
  kit::text_box(ui, about_lines(), 16);
}

}  // namespace shell
