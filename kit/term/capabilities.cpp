// SPDX-License-Identifier: MIT
#include "kit/term/capabilities.h"

#include <curses.h>
#include <term.h>

#include <cstring>

// term.h defines a macro for every capability; the few that clash with our
// names go.
#undef lines
#undef columns

namespace kit::term {

// Looks up capabilities by name in the terminfo entry curses has loaded, so curses must be set up
// first. tigetstr answers null for an absent capability and -1 for a name that is no string
// capability; both, and an empty string, become nullptr here, and the functions below rely on that
// single test.
const char* string_capability(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return nullptr;
  return s;
}

std::vector<KeySequence> terminfo_sequences() {
  struct Cap {
    const char* name;
    int named;
  };
  // Several capabilities may stand for one key, as khome and ka1 do for Home.
  static constexpr Cap caps[] = {
      {"kcuu1", key::up},      {"kcud1", key::down},     {"kcub1", key::left},    {"kcuf1", key::right},
      {"khome", key::home},    {"ka1", key::home},       {"kend", key::end},      {"kc1", key::end},
      {"kpp", key::page_up},   {"ka3", key::page_up},    {"knp", key::page_down}, {"kc3", key::page_down},
      {"kich1", key::insert},  {"kdch1", key::del},      {"kcbt", key::shift_tab}, {"kent", key::enter},
      {"kbs", key::backspace}, {"kLFT5", key::ctrl_left}, {"kRIT5", key::ctrl_right}, {"kEND5", key::ctrl_end},
      {"kf10", key::alt_tap},
  };
  std::vector<KeySequence> out;
  for (const Cap& c : caps)
    if (const char* s = string_capability(c.name)) out.push_back({s, c.named});
  for (int n = 1; n <= 63; ++n) {
    // F10 is already in the table as the menu key; adding it here would give its sequence a second
    // meaning.
    if (n == 10) continue;
    const std::string name = "kf" + std::to_string(n);
    // Function keys we give no meaning are still known, so that they are
    // swallowed whole.
    if (const char* s = string_capability(name.c_str())) out.push_back({s, n <= 12 ? key::f1 + n - 1 : 0});
  }
  return out;
}

bool underlines_in_colour() {
  constexpr int kUnderline = 2;  // no_color_video's bit for the underline
  // Negative when the entry has no such number, which counts as no restriction. A value of 18 (16
  // + 2) contains the underline's bit, so the answer is false.
  const int ncv = tigetnum("ncv");
  return string_capability("smul") != nullptr && (ncv <= 0 || (ncv & kUnderline) == 0);
}

// A prefix test: xterm-256color passes too.
bool xterm_like(const char* term) { return term != nullptr && std::strncmp(term, "xterm", 5) == 0; }

std::string give_back_sequence(bool meta, bool mouse) {
  std::string out;
  if (meta) out += kMetaAsBefore;
  if (mouse) out += "\033[?1006;1000l";
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"})
    if (const char* s = string_capability(cap)) out += s;
  // The carriage return is needed where the terminal does not turn a newline into one.
  out += "\r\n";
  return out;
}

}  // namespace kit::term
