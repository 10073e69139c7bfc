// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "kit/testing/scripted_terminal.h"
#include "shell/dos_shell.h"
#include "shell/environment.h"
#include "testing/temp_dir.h"

namespace shell {
namespace {

using testing_support::file_exists;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// A script that leaves a marker file, as an operator's session would.
std::string marker_script(const TempDir& dir, const std::string& marker) {
  const std::string path = dir.file("fake-shell");
  // The stream is a temporary, so the file is written out and closed at the end of this statement.
  // A script still open for writing could be refused when it is started.
  std::ofstream(path) << "#!/bin/sh\necho ran > '" << marker << "'\n";
  // Without the execute bits the script could not be started, and the marker would not appear.
  chmod(path.c_str(), 0755);
  return path;
}

struct ShellCase {
  const char* name;
  bool comspec_missing;
};

// Both cases must end with the script run and the screen as it was; they differ only in whether a
// candidate that cannot start comes first.
TEST(DosShell, RunsTheInterpreterAndPutsTheScreenBackExactly) {
  for (ShellCase c : {ShellCase{"shell", false}, ShellCase{"fallback past a missing COMSPEC", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string marker = dir.file("marker");
    const std::string script = marker_script(dir, marker);
    // The path "missing" is not created, so in the second case the first candidate fails and the
    // run has to go on to the script.
    const std::string comspec = c.comspec_missing ? dir.file("missing") : "";

    kit::testing::ScriptedTerminal term;
    kit::Ui ui(term);
    ui.screen().text(5, 5, "before", 0x1F);
    ui.screen().hide_cursor();
    // Copied once the text is drawn and the cursor hidden, so a screen that merely came back blank
    // would not match.
    const kit::Screen before = ui.screen();
    run_shell(ui, kit::Rect{3, 3, 19, 74}, interpreter_candidates(comspec, script));
    // The marker is the proof that the script really ran; the screen checks would pass without it.
    EXPECT_TRUE(file_exists(marker));
    EXPECT_EQ(ui.screen(), before);
    // One suspend and one resume are expected in both cases, so a failed candidate must not add a
    // pair of its own.
    EXPECT_EQ(term.suspends(), 1);
    EXPECT_EQ(term.resumes(), 1);
  }
}

TEST(DosShell, NothingStartableComesBackAtOnce) {
  TempDir dir;
  kit::testing::ScriptedTerminal term;
  kit::Ui ui(term);
  ui.screen().text(1, 1, "screen", 0x17);
  const kit::Screen before = ui.screen();
  // Two ways to fail: a file that does not exist, and a directory, which exists but cannot be
  // executed.
  run_shell(ui, kit::Rect{3, 3, 19, 74}, {dir.file("no-such-shell"), dir.path()});
  EXPECT_EQ(ui.screen(), before);
  EXPECT_FALSE(run_interpreter(dir.file("no-such-shell")));
}

// Order matters because the candidates are tried from the front. In each of the three cases
// /bin/sh closes the list, as the last resort.
TEST(DosShell, CandidatesFollowComspecThenShellThenBinSh) {
  EXPECT_EQ(interpreter_candidates("/opt/cmd", "/bin/bash"),
            (std::vector<std::string>{"/opt/cmd", "/bin/bash", "/bin/sh"}));
  EXPECT_EQ(interpreter_candidates("", "/bin/bash"), (std::vector<std::string>{"/bin/bash", "/bin/sh"}));
  EXPECT_EQ(interpreter_candidates("", ""), (std::vector<std::string>{"/bin/sh"}));
}

TEST(ProcessEnvironment, GivesTheCurrentDirectoryRaAndTheInterpreters) {
  // main's one reading of the process: the values the app is handed.
  TempDir dir;
  ScopedEnv ra("RA", dir.path().c_str());
  ScopedEnv comspec("COMSPEC", "/opt/cmd");
  // The machine running the tests may have a SHELL of its own. Taking it away makes the expected
  // list go from COMSPEC straight to /bin/sh.
  ScopedEnv shell_env("SHELL", nullptr);
  const Environment env = process_environment();
  // Compared with the real working directory, as the test does not change it.
  EXPECT_EQ(env.start_dir, std::filesystem::current_path().string());
  EXPECT_EQ(env.system_dir, dir.path());
  EXPECT_EQ(env.interpreters, (std::vector<std::string>{"/opt/cmd", "/bin/sh"}));
}

}  // namespace
}  // namespace shell
