// SPDX-License-Identifier: MIT
// varnel's bash completion in a real interactive bash on a terminal: a disk
// name typed in single quotes, in double quotes or with backslashes is
// completed into a word that bash reads back as the name, so the command
// finds its group.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

TEST(BashCompletion, QuotedAndEscapedNamesCompleteToWordsTheCommandFinds) {
  if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP() << "no bash";
  Bbs bbs;
  bbs.groups[0] = testing_support::make_group("Bob's \"$5\" disk");
  bbs.groups[2] = testing_support::make_group("Shareware CD-ROM Volume 1");
  testing_support::write_bytes(bbs.path("FGROUPS.RA"), file_of(bbs.groups));
  Disk one, three;
  one.group = 1;
  three.group = 3;
  bbs.write_disks({one, three});

  Program p;
  p.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
  p.cwd = bbs.files.start.path();
  const std::string bin = std::filesystem::path(E2E_VARNEL).parent_path();
  const char* path = std::getenv("PATH");
  p.env = {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")},
           {"RA", bbs.files.system.path()},
           {"PS1", "$ "},
           {"INPUTRC", "/dev/null"},
           {"HISTFILE", "/dev/null"}};
  PtyTerm t(p);
  ASSERT_TRUE(t.wait_for_text("$ ")) << t.dump();
  t.send(". '" VARNEL_SOURCE_DIR "/packaging/completion/varnel.bash'\r");

  struct Case {
    const char* typed;
    const char* completed;  // as bash shows the line, the closing quote and a blank added
  } const cases[] = {
      {"'Sh", "'Shareware CD-ROM Volume 1' "},
      {"\"Shareware CD", "\"Shareware CD-ROM Volume 1\" "},
      {"Shareware\\ C", "Shareware\\ CD-ROM\\ Volume\\ 1 "},
      {"'bob", "'Bob'\\''s \"$5\" disk' "},
      {"\"Bob", "\"Bob's \\\"\\$5\\\" disk\" "},
      {"Bob", "Bob\\'s\\ \\\"\\$5\\\"\\ disk "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    t.send("\x0c");  // Ctrl+L: a clear screen, the prompt at the top
    ASSERT_TRUE(t.wait_for([&] { return t.row_text(0).rfind("$ ", 0) == 0 && t.row_text(1).find_first_not_of(' ') == std::string::npos; }))
        << t.dump();
    const std::string line = "$ varnel mount --dry-run ";
    t.send(line.substr(2) + c.typed + "\t");
    ASSERT_TRUE(t.wait_for([&] { return t.row_text(0).rfind(line + c.completed, 0) == 0; }))
        << "wanted: " << line << c.completed << "\n" << t.dump();
    t.send("\r");
    ASSERT_TRUE(t.wait_for([&] {
      const std::string screen = t.screen_text();
      return screen.find("would ") != std::string::npos || screen.find("varnel: ") != std::string::npos;
    })) << t.dump();
    t.wait_stable();
    EXPECT_EQ(t.screen_text().find("varnel: "), std::string::npos) << t.dump();
    EXPECT_NE(t.screen_text().find("would rewrite"), std::string::npos) << t.dump();
  }
  t.send("exit\r");
  EXPECT_TRUE(t.wait_exit());
}

}  // namespace
}  // namespace e2e::varnel
