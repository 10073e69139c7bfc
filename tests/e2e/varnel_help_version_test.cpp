// SPDX-License-Identifier: MIT
// varnel --help and --version, as a script runs them: answered on standard
// output without a terminal and without touching a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

struct Finished {
  int wait_status = -1;
  std::string out, err;
};

std::string text_of(const std::string& path) {
  if (!std::filesystem::exists(path)) return {};
  const Bytes b = testing_support::read_bytes(path);
  return std::string(b.begin(), b.end());
}

// varnel with no terminal at all: standard input /dev/null, the outputs to
// files (or standard output to `out_path`), started as the screen tests start it.
Finished run_without_terminal(const Bbs& bbs, const std::vector<std::string>& args, const std::string& out_path = "") {
  testing_support::TempDir io;
  const std::string out = out_path.empty() ? io.file("out") : out_path, err = io.file("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || ::chdir(bbs.files.start.path().c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::setsid();  // no controlling terminal either
    ::setenv("RA", bbs.files.system.path().c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(E2E_VARNEL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(E2E_VARNEL, argv.data());
    ::_exit(127);
  }
  Finished r;
  ::waitpid(pid, &r.wait_status, 0);
  if (out_path.empty()) r.out = text_of(out);
  r.err = text_of(err);
  return r;
}

TEST(VarnelHelpAndVersion, AreAnsweredWithoutATerminalOrAFile) {
  struct Case { const char* arg; std::string starts; };
  for (const Case& c : {Case{"--help", "Usage: varnel                    the full-screen program\n"}, Case{"--version", "varnel 1."}}) {
    SCOPED_TRACE(c.arg);
    Bbs bbs;
    const Bytes groups = bbs.read("FGROUPS.RA"), areas = bbs.read("FILES.RA");
    const Finished r = run_without_terminal(bbs, {c.arg});
    ASSERT_TRUE(WIFEXITED(r.wait_status)) << r.wait_status;
    EXPECT_EQ(WEXITSTATUS(r.wait_status), 0);
    EXPECT_EQ(r.out.substr(0, c.starts.size()), c.starts);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "terminal codes in the answer";
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(bbs.path("DISKS.DAT")));
    EXPECT_EQ(bbs.read("FGROUPS.RA"), groups);
    EXPECT_EQ(bbs.read("FILES.RA"), areas);
  }
  Bbs bbs;
  const Finished full = run_without_terminal(bbs, {"--version"}, "/dev/full");
  ASSERT_TRUE(WIFEXITED(full.wait_status));
  EXPECT_EQ(WEXITSTATUS(full.wait_status), 3);  // a write failed
  EXPECT_EQ(full.err, "varnel: cannot write to standard output: No space left on device\n");
}

// Every variable of the README's table of the environment is named by
// --help, and -h is --help.
TEST(VarnelHelpAndVersion, HelpNamesEveryVariableOfTheEnvironment) {
  std::ifstream in(std::string(VARNEL_SOURCE_DIR) + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string text = readme.str();
  const std::size_t from = text.find("\n## Environment");
  ASSERT_NE(from, std::string::npos);
  std::istringstream section(text.substr(from, text.find("\n## ", from + 1) - from));
  std::vector<std::string> names;
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    // "| `TERM`, `LANG` | ...": every name in the first column.
    const std::string first = line.substr(0, line.find(" |", 2));
    for (std::size_t at = first.find('`'); at != std::string::npos; at = first.find('`', first.find('`', at + 1) + 1))
      names.push_back(first.substr(at + 1, first.find('`', at + 1) - at - 1));
  }
  ASSERT_GE(names.size(), 8u);
  Bbs bbs;
  const Finished help = run_without_terminal(bbs, {"--help"});
  const Finished h = run_without_terminal(bbs, {"-h"});
  EXPECT_EQ(h.out, help.out);
  for (const std::string& name : names) EXPECT_NE(help.out.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace e2e::varnel
