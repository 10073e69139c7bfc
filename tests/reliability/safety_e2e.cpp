// SPDX-License-Identifier: MIT
// The real varnel at the edges: a second varnel on the same catalogue, a
// FIFO where FGROUPS.RA should be, a file-size limit at the first save, a
// start directory removed before start-up.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <utility>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/disk_record.h"
#include "testing/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/reliability/harness.h"
#include "tests/reliability/screen_steps.h"

namespace reliability {
namespace {

using e2e::PtyTerm;
namespace keys = e2e::keys;
using namespace std::chrono_literals;

// Two groups, both disks; areas in both.
struct Small : Config {
  Small() {
    write_bytes(groups_path(), concat<bbs::GroupRecord>({make_group("Files"), make_group("Games", 20)}));
    std::vector<bbs::AreaRecord> areas;
    for (int k = 0; k < 6; ++k) areas.push_back(make_area(AreaShape{"Area " + std::to_string(k + 1), static_cast<std::uint16_t>(k % 2 + 1)}));
    write_bytes(areas_path(), concat(areas));
    write_bytes(disks_path(), concat<DiskRecord>({DiskRecord::new_entry(1, make_group("Files")),
                                                  DiskRecord::new_entry(2, make_group("Games", 20))}));
  }
  e2e::Program program(std::vector<std::string> argv = {RELIABILITY_VARNEL}) const {
    e2e::Program p;
    p.argv = std::move(argv);
    p.env["RA"] = bbs.path();
    p.cwd = start.path();
    p.env["LSAN_OPTIONS"] = "suppressions=" VARNEL_SOURCE_DIR "/tests/e2e/robust_lsan.supp:print_suppressions=0";
    const char* asan = std::getenv("ASAN_OPTIONS");
    p.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "fast_unwind_on_malloc=0";
    return p;
  }
};

TEST(SafetyProgram, ASecondVarnelOnTheSameCatalogueSaysWhoHasItAndDrawsNothing) {
  Small s;
  const Tree start_before = s.start_tree();
  PtyTerm first(s.program());
  wait_started(first);
  {
    PtyTerm second(s.program());
    EXPECT_EQ(second.exit_code(), 1) << second.dump();
    EXPECT_NE(second.screen_text().find("DISKS.DAT is in use by another varnel (process " +
                                        std::to_string(first.pid()) + ")"),
              std::string::npos)
        << second.dump();
    EXPECT_FALSE(second.alt_screen());
    EXPECT_EQ(second.raw_output().find("\x1b["), std::string::npos) << "the second one drew";
  }
  first.send(keys::esc);
  EXPECT_EQ(first.exit_code(), 0) << first.dump();
  EXPECT_TRUE(same_tree(start_before, s.start_tree()));
  // Once the first has ended, the catalogue is free again.
  PtyTerm third(s.program());
  wait_started(third);
  third.send(keys::esc);
  EXPECT_EQ(third.exit_code(), 0) << third.dump();
}

// `varnel ARGS` without a terminal, in the start directory: its status and
// standard error.
std::pair<int, std::string> run_command(const Small& s, const std::vector<std::string>& args) {
  testing_support::TempDir io;
  const std::string err = io.file("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(s.start.path().c_str()) != 0) ::_exit(126);
    ::setenv("RA", s.bbs.path().c_str(), 1);
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    if (fd < 0 || null < 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(fd, 2);
    std::vector<char*> argv{const_cast<char*>(RELIABILITY_VARNEL)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RELIABILITY_VARNEL, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto bytes = testing_support::read_bytes(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
}

// The commands for scripts take the same lock: at once, or after a wait.
TEST(SafetyProgram, AMountFromTheCommandLineWaitsForTheScreenOrSaysWhoHoldsIt) {
  Small s;
  const Tree bbs_before = s.bbs_tree(), start_before = s.start_tree();
  PtyTerm t(s.program());
  wait_started(t);
  const auto [status, err] = run_command(s, {"mount", "1", "--drive", "E"});
  EXPECT_EQ(status, 4) << err;
  EXPECT_NE(err.find("DISKS.DAT is in use by another varnel (process " + std::to_string(t.pid()) + ")"),
            std::string::npos)
      << err;
  EXPECT_TRUE(same_tree(bbs_before, s.bbs_tree()));
  EXPECT_TRUE(same_tree(start_before, s.start_tree()));

  // The screen program ends while the command waits: the command goes on.
  std::thread quit([&] {
    std::this_thread::sleep_for(300ms);
    t.send(keys::esc);
  });
  const auto [waited, waited_err] = run_command(s, {"mount", "1", "--drive", "E", "--wait", "5"});
  quit.join();
  EXPECT_EQ(waited, 0) << waited_err;
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
  EXPECT_FALSE(same_tree(bbs_before, s.bbs_tree()));
}

TEST(SafetyProgram, AFifoInPlaceOfTheGroupFileIsReportedAtOnce) {
  Small s;
  std::filesystem::remove(s.groups_path());
  ASSERT_EQ(::mkfifo(s.groups_path().c_str(), 0644), 0);
  PtyTerm t(s.program());
  ASSERT_TRUE(t.wait_for_text("Unable to open " + s.groups_path())) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
}

// The failure box of a mount says `says` and that nothing changed; it is
// dismissed and the program left, which ends well.
void read_failure_and_quit(PtyTerm& t, const std::string& says, const std::string& reason_ends) {
  ASSERT_TRUE(t.wait_for_text(says)) << t.dump();
  // The system's reason, perhaps on two lines.
  if (!reason_ends.empty()) {
    ASSERT_TRUE(t.wait_for_text(reason_ends)) << t.dump();
  }
  ASSERT_TRUE(t.wait_for_text("FGROUPS.RA, FILES.RA and DISKS.DAT were left as")) << t.dump();
  ASSERT_TRUE(t.wait_stable());
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
}

// A mount that fails before its first change: the box says which file and
// that nothing changed, and nothing did (the save left no temporary file).
struct FailedMount {
  const char* what;
  std::function<void(const Small&)> prepare;      // before the trees are taken
  std::vector<std::string> argv;                  // the program as started
  std::function<std::string(const Small&)> says;  // the failure's line, up to its reason
  std::string reason_ends;                        // the last word of the reason, and "!"
};

void expect_unchanged_by(const FailedMount& c) {
  Small s;
  if (c.prepare) c.prepare(s);
  const Tree bbs_before = s.bbs_tree(), start_before = s.start_tree();
  PtyTerm t(s.program(c.argv));
  wait_started(t);
  accept_mount(t);
  if (::testing::Test::HasFatalFailure()) return;
  read_failure_and_quit(t, c.says(s), c.reason_ends);
  EXPECT_TRUE(same_tree(bbs_before, s.bbs_tree()));
  EXPECT_TRUE(same_tree(start_before, s.start_tree()));
}

TEST(SafetyProgram, AMountThatFailsBeforeItsFirstChangeChangesNothing) {
  const FailedMount cases[] = {
      // 150 bytes: less than DISKS.DAT and inside FGROUPS.RA's first record.
      // The journal, written beside FGROUPS.RA before anything else, does
      // not fit.
      {"a file-size limit",
       {},
       {"/usr/bin/prlimit", "--fsize=150", RELIABILITY_VARNEL},
       [](const Small& s) { return "Unable to write " + s.bbs.file("VARNEL.JNL") + ":"; },
       "large!"},
      {"FILES.RA missing",
       [](const Small& s) { std::filesystem::remove(s.areas_path()); },
       {RELIABILITY_VARNEL},
       [](const Small& s) { return "Unable to open " + s.areas_path() + ":"; },
       "directory!"},
  };
  for (const FailedMount& c : cases) {
    SCOPED_TRACE(c.what);
    expect_unchanged_by(c);
  }
}

// A failure box waits for a person: the BBS lock is let go before it, so
// another catalogue over the same BBS gets through meanwhile.
TEST(SafetyProgram, AFailureBoxHoldsNoLockOfTheBbs) {
  Small s;
  // The mount fails at FGROUPS.RA's record: the group file is too short.
  const auto groups = testing_support::read_bytes(s.groups_path());
  PtyTerm t(s.program());
  wait_started(t);
  write_bytes(s.groups_path(), std::vector<std::uint8_t>(groups.begin(), groups.begin() + 100));
  accept_mount(t);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(t.wait_for_text("Unable to read record 1 of " + s.groups_path())) << t.dump();
  ASSERT_TRUE(t.wait_stable());
  write_bytes(s.groups_path(), groups);
  // Another catalogue's command, while the box waits for Enter.
  testing_support::TempDir other;
  write_bytes(other.file("DISKS.DAT"), testing_support::read_bytes(s.disks_path()));
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(other.path().c_str()) != 0) ::_exit(126);
    ::setenv("RA", s.bbs.path().c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(RELIABILITY_VARNEL, RELIABILITY_VARNEL, "mount", "2", "--drive", "F", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
}

// While a journal that cannot be put back is pending, the screen says so
// at its start and refuses every write, each with the way out.
TEST(SafetyProgram, APendingJournalRefusesTheScreensWrites) {
  Small s;
  ASSERT_EQ(run_command(s, {"mount", "1", "--drive", "E"}).first, 0);
  const std::string journal = s.bbs.file("VARNEL.JNL");
  auto j = testing_support::read_bytes(journal);
  j[8] = 1;
  j[12] = 0xFE;
  write_bytes(journal, j);
  auto areas = testing_support::read_bytes(s.areas_path());
  areas[40] ^= 0x20;  // area 1, of group 1: changed by another program
  write_bytes(s.areas_path(), areas);
  const Tree bbs_before = s.bbs_tree(), start_before = s.start_tree();
  PtyTerm t(s.program());
  ASSERT_TRUE(t.wait_for_text("varnel recover")) << t.dump();
  ASSERT_TRUE(t.wait_stable());
  t.send(keys::enter);
  wait_started(t);
  if (::testing::Test::HasFatalFailure()) return;
  t.send(keys::alt('g'));
  ASSERT_TRUE(t.wait_for_text("Select Groups")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text("run 'varnel recover' first")) << t.dump();
  EXPECT_EQ(t.screen_text().find("File  Groups"), std::string::npos) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
  EXPECT_TRUE(same_tree(bbs_before, s.bbs_tree()));
  EXPECT_TRUE(same_tree(start_before, s.start_tree()));
  EXPECT_EQ(testing_support::read_bytes(journal), j);
}

// A drive and device typed on the mount form and left with Esc are not
// written by the next save (here the attribute form's F2).
TEST(SafetyProgram, EscOnTheMountFormIsNotWrittenByTheNextSave) {
  Small s;
  const Tree start_before = s.start_tree();
  PtyTerm t(s.program());
  wait_started(t);
  open_mount_form(t);
  if (::testing::Test::HasFatalFailure()) return;
  t.send("Z9");
  ASSERT_TRUE(t.wait_stable());
  t.send(keys::esc);
  ASSERT_TRUE(t.wait_for([&] { return t.screen_text().find("Drive:") == std::string::npos; })) << t.dump();
  ASSERT_TRUE(t.wait_stable());
  t.send(keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text("Online Attributes")) << t.dump();
  t.send("n");
  ASSERT_TRUE(t.wait_for_text("Disk Selection")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text("F2=Accept")) << t.dump();
  ASSERT_TRUE(t.wait_stable());
  t.send(keys::xterm::f(2));
  ASSERT_TRUE(t.wait_for([&] { return t.screen_text().find("F2=Accept") == std::string::npos; })) << t.dump();
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
  EXPECT_TRUE(same_tree(start_before, s.start_tree()));
}

// Every name the catalogue's save could use taken by a directory: the mount
// fails at the save, and no BBS file changes.
TEST(SafetyProgram, AnUnsavableCatalogueChangesNoBbsFile) {
  Small s;
  const Tree bbs_before = s.bbs_tree();
  const std::vector<std::uint8_t> disks_before = file_bytes(s.disks_path());
  PtyTerm t(s.program());
  wait_started(t);
  for (int n = 0; n < 100; ++n)
    std::filesystem::create_directory(s.start.file("DISKS.DAT." + std::to_string(t.pid()) + "." + std::to_string(n) + ".tmp"));
  accept_mount(t);
  if (::testing::Test::HasFatalFailure()) return;
  read_failure_and_quit(t, "Unable to open " + s.disks_path(), "");
  EXPECT_TRUE(same_tree(bbs_before, s.bbs_tree()));
  EXPECT_EQ(file_bytes(s.disks_path()), disks_before);
}

TEST(SafetyProgram, AStartDirectoryRemovedBeforeStartUpIsNeverReplacedByTheRoot) {
  if (std::filesystem::exists("/DISKS.DAT")) GTEST_SKIP() << "/DISKS.DAT exists here already";
  Small s;
  std::filesystem::remove(s.disks_path());
  const std::string gone = s.start.file("gone");
  std::filesystem::create_directory(gone);
  e2e::Program p = s.program({"/bin/sh", "-c", "rmdir \"$PWD\" && exec \"$0\"", RELIABILITY_VARNEL});
  p.cwd = gone;
  PtyTerm t(p);
  wait_started(t);
  // Mark group 1 as a disk: leaving the list saves DISKS.DAT.
  t.send(keys::alt('g'));
  ASSERT_TRUE(t.wait_for_text("Select Groups")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text("File  Groups")) << t.dump();
  ASSERT_TRUE(t.wait_stable());
  t.send(" ");
  ASSERT_TRUE(t.wait_stable());
  // Whatever happens, a DISKS.DAT this test made in the root goes again.
  struct RootGuard {
    ~RootGuard() { std::filesystem::remove("/DISKS.DAT"); }
  } root_guard;
  t.send(keys::esc);
  const bool said = t.wait_for_text("Unable to open ");
  EXPECT_FALSE(std::filesystem::exists("/DISKS.DAT")) << "the save went to /DISKS.DAT";
  ASSERT_TRUE(said) << t.dump();
  EXPECT_NE(t.screen_text().find("DISKS.DAT"), std::string::npos) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
  EXPECT_FALSE(std::filesystem::exists(gone));
}

}  // namespace
}  // namespace reliability
