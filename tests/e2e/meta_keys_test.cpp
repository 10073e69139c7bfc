// SPDX-License-Identifier: MIT
// Alt in a stock xterm. xterm sends Alt+D as the letter with its eighth bit
// set (U+00E4 in a UTF-8 locale) unless it is told to send Esc first: the
// program asks for that (private modes 1036 and 1039, saved and set) while
// it runs on an xterm-like terminal and puts the modes back on every way
// out, the DOS shell and a crash included; and it reads the 8-bit form as
// Alt with its letter all the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <string_view>

#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

constexpr std::string_view kSaveAndSet = "\x1b[?1036;1039s\x1b[?1036;1039h";
constexpr std::string_view kPutBack = "\x1b[?1036;1039r";

std::size_t count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// Where the modes were set and last put back, and how often each.
struct MetaModes {
  std::size_t set_at, put_back_at, sets, put_backs;
  explicit MetaModes(const std::string& raw)
      : set_at(raw.find(kSaveAndSet)), put_back_at(raw.rfind(kPutBack)), sets(count(raw, kSaveAndSet)),
        put_backs(count(raw, kPutBack)) {}
};

class MetaModesOn : public ::testing::TestWithParam<const char*> {};

// Set before the first frame, put back once at the end, after the last
// frame.
TEST_P(MetaModesOn, AreSetWhileTheProgramRunsAndPutBackWhenItEnds) {
  Bbs bbs;
  PtyTerm t(program(bbs, {{"TERM", GetParam()}}));
  ASSERT_TRUE(at_main_screen(t));
  t.wait_stable();
  const MetaModes running(t.raw_output());
  EXPECT_EQ(running.sets, 1u);
  EXPECT_EQ(running.put_backs, 0u);
  EXPECT_LT(running.set_at, t.raw_output().find("<F10=Menu>"));
  ASSERT_TRUE(quits_cleanly(t));
  const MetaModes ended(t.raw_output());
  EXPECT_EQ(ended.put_backs, 1u);
  EXPECT_NE(ended.put_back_at, std::string::npos);
  EXPECT_GT(ended.put_back_at, t.raw_output().rfind("<F10=Menu>"));
}

INSTANTIATE_TEST_SUITE_P(XtermLike, MetaModesOn, ::testing::Values("xterm", "xterm-256color"),
                         [](const auto& p) { return std::string(p.param) == "xterm" ? "xterm" : "xterm_256color"; });

// Other terminals are not sent xterm's private modes at all.
TEST(MetaModes, AreLeftAloneOnOtherTerminals) {
  for (const char* term : {"linux", "screen", "vt100"}) {
    Bbs bbs;
    PtyTerm t(program(bbs, {{"TERM", term}}));
    ASSERT_TRUE(at_main_screen(t)) << term;
    ASSERT_TRUE(quits_cleanly(t)) << term;
    EXPECT_EQ(t.raw_output().find("1036"), std::string::npos) << term;
  }
}

// The interpreter of the DOS shell has the terminal as the user had it;
// coming back sets the modes again.
TEST(MetaModes, ArePutBackForTheDosShellAndSetAgainAfterIt) {
  Bbs bbs;
  const std::string shell = bbs.path("shell-script");
  std::ofstream(shell) << "#!/bin/sh\n: > \"$0.ran\"\n";
  ::chmod(shell.c_str(), 0755);
  PtyTerm t(program(bbs, {{"SHELL", shell}, {"COMSPEC", std::nullopt}}));
  ASSERT_TRUE(at_main_screen(t));
  t.wait_stable();
  const std::size_t before = t.output_size();
  t.send(keys::alt('g'));
  ASSERT_TRUE(t.wait_for_text(4, 3, "DOS Shell")) << t.dump();
  t.send("d");
  ASSERT_TRUE(t.wait_for([&] { return testing_support::file_exists(shell + ".ran"); })) << t.dump();
  ASSERT_TRUE(t.wait_for([&] { return t.alt_screen() && t.text_at(24, 1, 21) == kStatusText; })) << t.dump();
  const std::string& raw = t.raw_output();
  const std::size_t put_back = raw.find(kPutBack, before), left = raw.find("\x1b[?1049l", before);
  ASSERT_NE(put_back, std::string::npos);
  EXPECT_LT(put_back, left);  // before the normal screen is the shell's
  const std::size_t back = raw.find("\x1b[?1049h", left);
  ASSERT_NE(back, std::string::npos);
  EXPECT_NE(raw.find(kSaveAndSet, left), std::string::npos);
  ASSERT_TRUE(quits_cleanly(t));
}

// A crash puts them back with the rest of the terminal.
TEST(MetaModes, ArePutBackByACrash) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  Bbs bbs;
  PtyTerm t(program(bbs));
  ASSERT_TRUE(at_main_screen(t));
  t.wait_stable();
  t.signal(SIGSEGV);
  const auto st = t.wait_exit();
  ASSERT_TRUE(st);
  EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGSEGV) << "status " << *st;
  const MetaModes ended(t.raw_output());
  EXPECT_EQ(ended.put_backs, 1u);
  EXPECT_GT(ended.put_back_at, ended.set_at);
}

// ---------------------------------------------------------------- 8-bit Meta

struct EightBit {
  const char* name;
  const char* lang;
  std::string_view alt_d, alt_g;  // what xterm sends for Alt+D and Alt+G
};

void PrintTo(const EightBit& c, std::ostream* os) { *os << c.name; }

class EightBitMeta : public ::testing::TestWithParam<EightBit> {};

// At the main screen Alt+D opens the Disks pull-down; in the Groups
// pull-down it moves to Disks; the Disks pull-down leaves with Esc.
TEST_P(EightBitMeta, IsAltWithItsLetter) {
  const EightBit& c = GetParam();
  Bbs bbs;
  PtyTerm t(program(bbs, {{"LANG", c.lang}}));
  ASSERT_TRUE(at_main_screen(t));
  t.wait_stable();
  t.send(c.alt_d);
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  t.wait_stable();
  t.send(c.alt_g);
  ASSERT_TRUE(t.wait_for_text(2, 3, "Select Groups")) << t.dump();
  t.send(c.alt_d);
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  EXPECT_EQ(t.bells(), 0);
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  ASSERT_TRUE(quits_cleanly(t));
}

INSTANTIATE_TEST_SUITE_P(Locales, EightBitMeta,
                         ::testing::Values(EightBit{"Utf8", "C.UTF-8", "\xc3\xa4", "\xc3\xa7"},
                                           EightBit{"Latin1Bytes", "C", "\xe4", "\xe7"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e::varnel
