// SPDX-License-Identifier: MIT
// The real varnel at the edges: a second varnel on the same catalogue, a
// FIFO where FGROUPS.RA should be, a file-size limit at the first save, a
// start directory removed before start-up.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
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

using catalogue::DiskRecord;
using e2e::PtyTerm;
using testing_support::AreaShape;
using testing_support::concat;
using testing_support::make_area;
using testing_support::make_group;
using testing_support::write_bytes;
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

// 150 bytes: less than DISKS.DAT and inside FGROUPS.RA's first record.
TEST(SafetyProgram, AFileSizeLimitFailsTheMountWhichChangesNothing) {
  Small s;
  const Tree bbs_before = s.bbs_tree(), start_before = s.start_tree();
  PtyTerm t(s.program({"/usr/bin/prlimit", "--fsize=150", RELIABILITY_VARNEL}));
  wait_started(t);
  accept_mount(t);
  if (::testing::Test::HasFatalFailure()) return;
  // The journal, written before anything else, does not fit: nothing changes.
  ASSERT_TRUE(t.wait_for_text("Unable to write " + s.disks_path() + ".journal:")) << t.dump();
  ASSERT_TRUE(t.wait_for_text("large!")) << t.dump();  // "File too large", perhaps on two lines
  ASSERT_TRUE(t.wait_for_text("FGROUPS.RA, FILES.RA and DISKS.DAT were left as they were.")) << t.dump();
  ASSERT_TRUE(t.wait_stable());
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
  // The save left no temporary file; the group record is whole and old.
  EXPECT_TRUE(same_tree(start_before, s.start_tree()));
  EXPECT_TRUE(same_tree(bbs_before, s.bbs_tree()));
}

// F2 with FILES.RA missing: nothing at all changes, and the screen says so.
TEST(SafetyProgram, F2WithFilesRaMissingChangesNothing) {
  Small s;
  std::filesystem::remove(s.areas_path());
  const Tree bbs_before = s.bbs_tree(), start_before = s.start_tree();
  PtyTerm t(s.program());
  wait_started(t);
  accept_mount(t);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(t.wait_for_text("Unable to open " + s.areas_path() + ":")) << t.dump();
  ASSERT_TRUE(t.wait_for_text("directory!")) << t.dump();  // "No such file or directory"
  ASSERT_TRUE(t.wait_for_text("FGROUPS.RA, FILES.RA and DISKS.DAT were left as they were.")) << t.dump();
  ASSERT_TRUE(t.wait_stable());
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
  EXPECT_TRUE(same_tree(bbs_before, s.bbs_tree()));
  EXPECT_TRUE(same_tree(start_before, s.start_tree()));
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
  ASSERT_TRUE(t.wait_for_text("Unable to open " + s.disks_path())) << t.dump();
  ASSERT_TRUE(t.wait_for_text("FGROUPS.RA, FILES.RA and DISKS.DAT were left as")) << t.dump();
  ASSERT_TRUE(t.wait_stable());
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  t.send(keys::esc);
  EXPECT_EQ(t.exit_code(), 0) << t.dump();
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
