// SPDX-License-Identifier: MIT
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace shell {
namespace {

// An option counts only when it is the sole argument and matches letter for letter. Two options
// together, another case, a short form or a trailing "=" all lead to the full screen.
TEST(CommandLine, OnlyHelpOrVersionAloneIsAnswered) {
  struct Case { std::vector<std::string> args; Request request; };
  const Case cases[] = {
      {{}, Request::full_screen},
      {{"--help"}, Request::help},
      {{"--version"}, Request::version},
      {{"--help", "--version"}, Request::full_screen},
      {{"--version", "x"}, Request::full_screen},
      {{"-h"}, Request::full_screen},
      {{"--HELP"}, Request::full_screen},
      {{"--help="}, Request::full_screen},
      {{""}, Request::full_screen},
  };
  for (const Case& c : cases) {
    std::string line;
    // Brackets show where each argument begins and ends, so a failure with an empty argument can
    // be told from one with none.
    for (const std::string& a : c.args) line += "[" + a + "]";
    EXPECT_EQ(parse_arguments(c.args), c.request) << line;
  }
}

TEST(CommandLine, HelpNamesTheUsageEnvironmentAndFilesInAFewLines) {
  const std::string help = help_text();
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the opening line.
  EXPECT_EQ(help.rfind("Usage: varnel [--help | --version]\n", 0), 0u);
  for (const char* word : {"RA", "VMOUSE", "COMSPEC", "FGROUPS.RA", "FILES.RA", "DISKS.DAT"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  EXPECT_LE(std::count(help.begin(), help.end(), '\n'), 8);
  // VARNEL_VERSION has to be a string literal, as the compiler joins it to its neighbours.
  EXPECT_EQ(version_text(), "varnel " VARNEL_VERSION "\n");
}

}  // namespace
}  // namespace shell
