// SPDX-License-Identifier: MIT
// The real varnel on a pseudo-terminal with a BBS configuration: ending
// signals while a menu, a list or a form is open, a signal right after a
// form is accepted, and a run of windows and resizes on several terminal
// types, sizes and locales. The terminal must end in its normal state and
// every file be as it was, or as the accepted command leaves it.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <functional>

#include "catalogue/disk_record.h"
#include "testing/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/reliability/harness.h"

namespace reliability {
namespace {

using catalogue::DiskRecord;
using e2e::PtyTerm;
using testing_support::AreaSpec;
using testing_support::concat;
using testing_support::make_area;
using testing_support::make_group;
using testing_support::write_bytes;
namespace keys = e2e::keys;
using namespace std::chrono_literals;

// Three groups, 1 and 3 marked as disks; areas in both and in group 2.
struct Bbs : Config {
  Bbs() {
    write_bytes(groups_path(), concat<bbs::GroupRecord>({make_group("Files"), make_group("Games", 20, {0, 1, 0, 0}, {0, 0, 0, 0}, 0x51),
                                                         make_group("Uploads", 30, {9, 9, 9, 9}, {1, 1, 1, 1}, 0x77)}));
    std::vector<bbs::AreaRecord> areas;
    for (int k = 0; k < 12; ++k) {
      AreaSpec shape{"Area " + std::to_string(k + 1), static_cast<std::uint16_t>(k % 3 + 1)};
      shape.seed = static_cast<std::uint8_t>(k * 11);
      areas.push_back(make_area(shape));
    }
    write_bytes(areas_path(), concat(areas));
    DiskRecord one = DiskRecord::new_entry(1, make_group("Files"));
    one.set_drive('D');
    DiskRecord three = DiskRecord::new_entry(3, make_group("Uploads"));
    write_bytes(disks_path(), concat<DiskRecord>({one, three}));
  }
  e2e::Program program(int rows = 25, int cols = 80) const {
    e2e::Program p;
    p.argv = {RELIABILITY_VARNEL};
    p.env["RA"] = bbs.path();
    p.cwd = start.path();
    p.rows = rows;
    p.cols = cols;
    // For the sanitizer build: leaks of the libraries, not ours, found by
    // the full stack (the quick unwinder stops inside them).
    p.env["LSAN_OPTIONS"] = "suppressions=" VARNEL_SOURCE_DIR "/tests/reliability/lsan.supp:print_suppressions=0";
    const char* asan = std::getenv("ASAN_OPTIONS");
    p.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "fast_unwind_on_malloc=0";
    return p;
  }
};

void wait_started(PtyTerm& t) {
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  ASSERT_TRUE(t.wait_stable(40ms));
}

void expect_terminal_restored(const PtyTerm& t) {
  EXPECT_FALSE(t.alt_screen()) << t.dump();
  EXPECT_TRUE(t.cursor().visible);
  // Mouse reporting and application cursor keys not left on (terminals
  // without them never had them set).
  EXPECT_NE(t.dec_mode(1000), 1);
  EXPECT_NE(t.dec_mode(1), 1);
}

// Ways to leave a window open, each waiting for its last piece.
struct Opening {
  const char* what;
  std::function<void(PtyTerm&)> open;
};
const Opening openings[] = {
    {"menu",
     [](PtyTerm& t) {
       t.send(keys::alt('d'));
       ASSERT_TRUE(t.wait_for_text("Offline Attributes")) << t.dump();
     }},
    {"list",
     [](PtyTerm& t) {
       t.send(keys::alt('g'));
       ASSERT_TRUE(t.wait_for_text("Select Groups")) << t.dump();
       t.send(keys::enter);
       ASSERT_TRUE(t.wait_for_text("File  Groups")) << t.dump();
       ASSERT_TRUE(t.wait_stable());
     }},
    {"form",
     [](PtyTerm& t) {
       t.send(keys::alt('d'));
       ASSERT_TRUE(t.wait_for_text("Mount A Disk")) << t.dump();
       t.send(keys::enter);
       ASSERT_TRUE(t.wait_for_text("Disk Selection")) << t.dump();
       t.send(keys::enter);
       ASSERT_TRUE(t.wait_for_text("Drive:")) << t.dump();
       ASSERT_TRUE(t.wait_stable());
     }},
};

bool ended_cleanly(int status, int sig) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == sig) || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Program, EndingSignalsWithAWindowOpenRestoreTheTerminalAndTouchNoFile) {
  for (const Opening& o : openings)
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(o.what) + ", " + strsignal(sig));
      Bbs b;
      const Tree bbs_before = b.bbs_tree(), start_before = b.start_tree();
      PtyTerm t(b.program());
      wait_started(t);
      o.open(t);
      if (::testing::Test::HasFatalFailure()) return;
      t.signal(sig);
      const auto st = t.wait_exit();
      ASSERT_TRUE(st) << "still running";
      EXPECT_TRUE(ended_cleanly(*st, sig)) << "status " << *st;
      ++figures().fault_cases;
      expect_terminal_restored(t);
      EXPECT_TRUE(same_tree(bbs_before, b.bbs_tree()));
      EXPECT_TRUE(same_tree(start_before, b.start_tree()));
    }
}

// F2 on the mount form and a signal straight after: whatever the timing,
// DISKS.DAT, FGROUPS.RA and FILES.RA each end old or new, in that order.
TEST(Program, ASignalRightAfterAnAcceptedMountLeavesTheFilesInOrder) {
  Bbs clean;
  const Tree bbs_before = clean.bbs_tree(), start_before = clean.start_tree();
  {
    PtyTerm t(clean.program());
    wait_started(t);
    openings[2].open(t);
    if (::testing::Test::HasFatalFailure()) return;
    t.send("E");  // drive E, then accept
    t.send(keys::xterm::f(2));
    ASSERT_TRUE(t.wait_for([&] { return t.screen_text().find("Drive:") == std::string::npos; })) << t.dump();
    ASSERT_TRUE(t.wait_stable(100ms));
    t.send(keys::esc);
    ASSERT_EQ(t.exit_code(), 0) << t.dump();
  }
  const Tree bbs_after = clean.bbs_tree(), start_after = clean.start_tree();
  ASSERT_FALSE(same_tree(bbs_before, bbs_after));
  ASSERT_FALSE(same_tree(start_before, start_after));

  for (int delay_us : {0, 200, 1000, 3000, 10000}) {
    for (int sig : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(delay_us) + " us");
      Bbs b;
      PtyTerm t(b.program());
      wait_started(t);
      openings[2].open(t);
      if (::testing::Test::HasFatalFailure()) return;
      t.send("E");
      t.send(keys::xterm::f(2));
      ::usleep(static_cast<useconds_t>(delay_us));
      t.signal(sig);
      const auto st = t.wait_exit();
      ASSERT_TRUE(st);
      EXPECT_TRUE(ended_cleanly(*st, sig)) << "status " << *st;
      ++figures().fault_cases;
      expect_terminal_restored(t);
      const Tree bbs_now = b.bbs_tree(), start_now = b.start_tree();
      const bool disks_new = start_now == start_after;
      EXPECT_TRUE(disks_new || same_tree(start_before, start_now));
      const bool groups_new = bbs_now.at("FGROUPS.RA") == bbs_after.at("FGROUPS.RA");
      const bool areas_new = bbs_now.at("FILES.RA") == bbs_after.at("FILES.RA");
      figures().files_compared += 3;
      EXPECT_TRUE(groups_new || bbs_now.at("FGROUPS.RA") == bbs_before.at("FGROUPS.RA"));
      EXPECT_TRUE(areas_new || bbs_now.at("FILES.RA") == bbs_before.at("FILES.RA"));
      EXPECT_TRUE(!groups_new || disks_new);
      EXPECT_TRUE(!areas_new || groups_new);
      EXPECT_EQ(bbs_now.size(), bbs_before.size());
    }
  }
}

// The terminal goes away under the program with the mount form open (the
// emulator closes its side of the pty): the program must end by itself,
// without a crash, and touch no file.
void close_terminal_under_the_form(bool hangup_ignored) {
  Bbs b;
  const Tree bbs_before = b.bbs_tree(), start_before = b.start_tree();
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(b.start.path().c_str()) != 0) ::_exit(127);
    ::setenv("RA", b.bbs.path().c_str(), 1);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    if (hangup_ignored) ::signal(SIGHUP, SIG_IGN);
    ::execl(RELIABILITY_VARNEL, RELIABILITY_VARNEL, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  auto wait_output = [&](std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t r = ::read(master, buf, sizeof buf);
      if (r <= 0) break;
      output.append(buf, static_cast<std::size_t>(r));
    }
    return output.find(text) != std::string::npos;
  };
  auto send = [&](std::string_view bytes) { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); };
  EXPECT_TRUE(wait_output("<F10=Menu>"));
  send(keys::alt('d'));
  EXPECT_TRUE(wait_output("ismount"));  // the hot letter comes in its own colour
  send(keys::enter);
  EXPECT_TRUE(wait_output("Selection"));
  send(keys::enter);
  EXPECT_TRUE(wait_output("Drive"));
  ::close(master);

  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 100 && done == 0; ++i) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(50ms);
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "still running 5 s after its terminal closed";
  }
  ++figures().fault_cases;
  EXPECT_FALSE(WIFSIGNALED(status) && (WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT ||
                                       WTERMSIG(status) == SIGBUS))
      << "died of " << strsignal(WTERMSIG(status));
  EXPECT_TRUE(same_tree(bbs_before, b.bbs_tree()));
  EXPECT_TRUE(same_tree(start_before, b.start_tree()));
}

TEST(Program, ATerminalThatClosesUnderTheFormEndsTheProgramAndTouchesNoFile) {
  close_terminal_under_the_form(false);
}

// Started with SIGHUP ignored, as under nohup: only the end of its input
// tells the program that the terminal is gone.
TEST(Program, ATerminalThatClosesEndsTheProgramEvenWithHangupIgnored) {
  close_terminal_under_the_form(true);
}

bool has_terminfo(const std::string& name) {
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    const std::string path = std::string(dir) + "/" + name[0] + "/" + name;
    if (::access(path.c_str(), R_OK) == 0) return true;
  }
  return false;
}

// On every terminal type, size and locale: open the menu, the group list
// and the mount form in turn, resize while each is open and back, close
// them; the main screen must come back as it was drawn, the program end
// with status 0 on Esc, and no file change. "dumb", which cannot place the
// cursor, is refused with status 1.
TEST(Program, EveryTerminalTypeSizeAndLocaleSurvivesWindowsAndResizes) {
  struct Case { const char* term; const char* lang; int rows, cols; };
  const Case cases[] = {
      {"xterm-256color", "C.UTF-8", 25, 80}, {"xterm-256color", "C", 25, 80},
      {"xterm-256color", "C.UTF-8", 12, 40}, {"xterm-256color", "C", 12, 40},
      {"xterm", "C.UTF-8", 25, 80},          {"linux", "C.UTF-8", 25, 80},
      {"linux", "C", 12, 40},                {"vt100", "C", 25, 80},
      {"vt100", "C.UTF-8", 12, 40},          {"dumb", "C", 25, 80},
  };
  for (const Case& k : cases) {
    const char* term = k.term;
    const char* lang = k.lang;
    struct { int rows, cols; } size{k.rows, k.cols};
    if (!has_terminfo(term)) {
      std::printf("no terminfo entry for %s here: not tried\n", term);
      continue;
    }
    SCOPED_TRACE(std::string(term) + ", " + lang + ", " + std::to_string(size.cols) + "x" + std::to_string(size.rows));
    Bbs b;
    const Tree bbs_before = b.bbs_tree(), start_before = b.start_tree();
    e2e::Program p = b.program(size.rows, size.cols);
    p.env["TERM"] = term;
    p.env["LANG"] = lang;
    PtyTerm t(p);
    if (std::string(term) == "dumb") {
      // It cannot place the cursor: refused before anything is drawn.
      EXPECT_EQ(t.exit_code(), 1) << t.dump();
      EXPECT_TRUE(t.screen_text().find("Cannot use the terminal") != std::string::npos) << t.dump();
      ++figures().fault_cases;
      EXPECT_TRUE(same_tree(bbs_before, b.bbs_tree()));
      EXPECT_TRUE(same_tree(start_before, b.start_tree()));
      continue;
    }
    ASSERT_TRUE(t.wait_for_text(size.rows - 1, 1, "<F10=Menu>")) << t.dump();
    ASSERT_TRUE(t.wait_stable(60ms));
    // A resize makes the program paint the whole screen again.
    auto repaint = [&] {
      t.resize(size.rows + 6, size.cols + 20);
      EXPECT_TRUE(t.wait_stable(60ms));
      t.resize(size.rows, size.cols);
      EXPECT_TRUE(t.wait_stable(60ms));
    };
    const std::string first_frame = t.screen_text();
    repaint();
    const std::string main_screen = t.screen_text();
    // libvterm 0.1.4 loses the character after a repeat (REP) that ends
    // one column short of the margin, and ncurses repeats single-byte
    // characters only, so screens compare exactly only in UTF-8.
    const bool exact = std::string(lang) != "C";
    if (exact) {
      EXPECT_EQ(first_frame, main_screen) << t.dump();
    }
    for (const Opening& o : openings) {
      SCOPED_TRACE(o.what);
      o.open(t);
      if (::testing::Test::HasFatalFailure()) return;
      repaint();
      const std::string open_screen = t.screen_text();
      // One Esc leaves each of them for the main screen.
      t.send(keys::esc);
      if (exact) {
        t.wait_for([&] { return t.screen_text() == main_screen; }, 1000ms);
        EXPECT_EQ(t.screen_text(), main_screen) << "as closed\n" << t.dump();
      } else {
        ASSERT_TRUE(t.wait_for([&] { return t.screen_text() != open_screen; }, 1000ms)) << t.dump();
        ASSERT_TRUE(t.wait_stable(60ms));
        repaint();
        EXPECT_EQ(t.screen_text(), main_screen) << "repainted\n" << t.dump();
      }
      ++figures().fault_cases;
    }
    t.send(keys::esc);
    EXPECT_EQ(t.exit_code(), 0) << t.dump();
    expect_terminal_restored(t);
    EXPECT_TRUE(same_tree(bbs_before, b.bbs_tree()));
    EXPECT_TRUE(same_tree(start_before, b.start_tree()));
  }
}

}  // namespace
}  // namespace reliability
