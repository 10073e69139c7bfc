// SPDX-License-Identifier: MIT
// What the environment asks of the terminal.
#include "kit/terminal_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kit {
namespace {

TerminalSettings settings_of(const std::map<std::string, std::string>& set) {
  return terminal_settings([&](const char* name) -> const char* {
    const auto it = set.find(name);
    return it == set.end() ? nullptr : it->second.c_str();
  });
}

TEST(TerminalSettings, EachVariableSwitchesOnlyOnItsOwnExactValue) {
  struct {
    std::map<std::string, std::string> set;
    bool colour, terminal_palette, mouse;
  } const cases[] = {
      {{}, true, false, true},
      {{{"NO_COLOR", "1"}}, false, false, true},
      {{{"NO_COLOR", ""}}, true, false, true},
      {{{"VPALETTE", "TERMINAL"}}, true, true, true},
      {{{"VPALETTE", "terminal"}}, true, false, true},
      {{{"VMOUSE", "NO"}}, true, false, false},
      {{{"VMOUSE", "no"}}, true, false, true},
      {{{"VMOUSE", ""}}, true, false, true},
      {{{"NO_COLOR", "x"}, {"VPALETTE", "TERMINAL"}, {"VMOUSE", "NO"}}, false, true, false},
  };
  for (const auto& c : cases) {
    const TerminalSettings s = settings_of(c.set);
    EXPECT_EQ(s.colour, c.colour);
    EXPECT_EQ(s.terminal_palette, c.terminal_palette);
    EXPECT_EQ(s.mouse, c.mouse);
    EXPECT_EQ(s.escape_delay_ms, 25);
  }
  EXPECT_EQ(settings_of({{"TERM", "xterm-256color"}}).term, "xterm-256color");
  EXPECT_EQ(settings_of({}).term, "");
}

TEST(TerminalSettings, TheEscapeDelayIsTheNumberGivenElseTwentyFiveMilliseconds) {
  struct {
    const char* value;
    int ms;
  } const cases[] = {
      {nullptr, 25}, {"", 25}, {"abc", 25}, {"10x", 25}, {"-5", 25}, {" 5", 25},
      {"0", 0},      {"600", 600}, {"1000", 1000}, {"99999999999", 60000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_delay_ms(c.value), c.ms) << (c.value ? c.value : "(unset)");
    if (c.value) {
      EXPECT_EQ(settings_of({{"ESCDELAY", c.value}}).escape_delay_ms, c.ms) << c.value;
    }
  }
}

}  // namespace
}  // namespace kit
