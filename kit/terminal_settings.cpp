// SPDX-License-Identifier: MIT
#include "kit/terminal_settings.h"

#include <cstdlib>
#include <cstring>

namespace kit {

TerminalSettings terminal_settings(const std::function<const char*(const char*)>& variable) {
  TerminalSettings s;
  const char* term = variable("TERM");
  s.term = term ? term : "";
  const char* no_colour = variable("NO_COLOR");
  s.colour = no_colour == nullptr || *no_colour == '\0';
  const char* palette = variable("VPALETTE");
  s.terminal_palette = palette != nullptr && std::strcmp(palette, "TERMINAL") == 0;
  const char* vmouse = variable("VMOUSE");
  s.mouse = vmouse == nullptr || std::strcmp(vmouse, "NO") != 0;
  s.escape_delay_ms = escape_delay_ms(variable("ESCDELAY"));
  return s;
}

TerminalSettings process_terminal_settings() {
  return terminal_settings([](const char* name) { return std::getenv(name); });
}

int escape_delay_ms(const char* escdelay) {
  constexpr int kDefault = 25;
  if (escdelay == nullptr || *escdelay == '\0') return kDefault;
  long value = 0;
  for (const char* p = escdelay; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kDefault;
    value = value * 10 + (*p - '0');
    if (value > 60000) return 60000;
  }
  return static_cast<int>(value);
}

}  // namespace kit
