// SPDX-License-Identifier: MIT
// The real varnel killed (SIGKILL) at random moments of a mount or
// dismount on a large configuration, from the command line and from the
// full screen, then started again: the three files are as before or as
// after, and when the journal says the operation was cut short, the next
// start says so.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/disk_record.h"
#include "mount/journal.h"
#include "testing/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/reliability/harness.h"
#include "tests/reliability/screen_steps.h"

namespace reliability {
namespace {

using catalogue::DiskRecord;
using testing_support::read_bytes;
using testing_support::write_bytes;
using Bytes = std::vector<std::uint8_t>;
namespace keys = e2e::keys;
using namespace std::chrono_literals;

// 100,000 areas, a tenth of them in group 1, the disk; fewer under the
// sanitizers, whose every run takes several times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr int large_areas = 40000;
#else
constexpr int large_areas = 100000;
#endif
struct Large : Config {
  Bytes groups, areas, disks;
  Large() {
    std::vector<bbs::GroupRecord> g = {testing_support::make_group("General Files", 10)};
    for (int n = 2; n <= 40; ++n) g.push_back(testing_support::make_group("Group " + std::to_string(n)));
    groups = testing_support::concat(g);
    std::vector<bbs::AreaRecord> a;
    a.reserve(large_areas);
    for (int k = 0; k < large_areas; ++k)
      a.push_back(testing_support::make_area({"Area " + std::to_string(k + 1),
                                              static_cast<std::uint16_t>(k % 10 == 0 ? 1 : k % 39 + 2)}));
    areas = testing_support::concat(a);
    disks = testing_support::concat<DiskRecord>({DiskRecord::new_entry(1, g[0])});
    reset();
  }
  void reset() const {
    write_bytes(groups_path(), groups);
    write_bytes(areas_path(), areas);
    write_bytes(disks_path(), disks);
    std::filesystem::remove(bbs.file("VARNEL.JNL"));
    std::filesystem::remove(bbs.file("VARNEL.JNL.prev"));
  }
  struct Three {
    Bytes groups, areas, disks;
    bool operator==(const Three&) const = default;
  };
  Three read() const { return {read_bytes(groups_path()), read_bytes(areas_path()), read_bytes(disks_path())}; }
  // The journal's state on the disk, or nullopt when there is none.
  std::optional<mount::JournalState> journal() const {
    const std::string path = bbs.file("VARNEL.JNL");
    if (!std::filesystem::exists(path)) return std::nullopt;
    mount::Plan p;
    mount::JournalState s{};
    if (!mount::decode_journal(read_bytes(path), &p, &s)) return std::nullopt;
    return s;
  }
};

// Starts `varnel ARGS` in `start` with RA set to `ra` and stderr into `err`.
pid_t start_command(const std::string& start, const std::string& ra, const std::vector<std::string>& args,
                    const std::string& err) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(start.c_str()) != 0) ::_exit(126);
    ::setenv("RA", ra.c_str(), 1);
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    if (fd < 0 || null < 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(fd, 2);
    std::vector<char*> argv = {const_cast<char*>(RELIABILITY_VARNEL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

pid_t start_command(const Large& l, const std::vector<std::string>& args, const std::string& err) {
  return start_command(l.start.path(), l.bbs.path(), args, err);
}

// Returns the raw wait status, not the exit code: 0 means a normal exit with code 0, while a kill
// or another code gives something else. Callers that want the code itself use WEXITSTATUS.
int finish(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return st;
}

std::string text_of(const std::string& path) {
  const Bytes b = read_bytes(path);
  return std::string(b.begin(), b.end());
}

TEST(KilledProgram, TheCommandsKilledAtRandomLeaveBeforeOrAfterAndTheNextStartSaysSo) {
  Large l;
  testing_support::TempDir io;
  const std::string err = io.file("err");
  const Large::Three before = l.read();
  struct Verb { std::vector<std::string> args; Large::Three after; long micros = 0; };
  std::vector<Verb> verbs = {{{"mount", "1", "--drive", "E", "--device", "3"}, {}}, {{"dismount", "1"}, {}}};
  for (Verb& v : verbs) {
    l.reset();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(finish(start_command(l, v.args, err)), 0) << text_of(err);
    v.micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    v.after = l.read();
    ASSERT_NE(v.after, before);
  }
  std::mt19937 rng(24);
  int interrupted = 0, finished = 0, not_begun = 0;
  // Where each verb's kills fall: a kill before the journal moves the
  // lower end up, one after the done mark the upper end down, so that on a
  // loaded machine too the kills close in on the writes.
  std::vector<std::pair<long, long>> window;
  for (const Verb& v : verbs) window.emplace_back(v.micros / 4, v.micros);
  for (int run = 0; run < 12 || (interrupted == 0 && run < 60); ++run) {
    const std::size_t which = static_cast<std::size_t>(run % 2);
    const Verb& v = verbs[which];
    auto& [lo, hi] = window[which];
    const long delay = std::uniform_int_distribution<long>(lo, std::max(lo, hi))(rng);
    SCOPED_TRACE(v.args[0] + " killed after " + std::to_string(delay) + " us");
    l.reset();
    const pid_t pid = start_command(l, v.args, err);
    ::usleep(static_cast<useconds_t>(delay));
    ::kill(pid, SIGKILL);
    finish(pid);
    const auto state = l.journal();
    // A listing only says what is pending, and writes nothing.
    if (state == mount::JournalState::pending) {
      const Large::Three left = l.read();
      ASSERT_EQ(WEXITSTATUS(finish(start_command(l, {"disks"}, err))), 0) << text_of(err);
      EXPECT_NE(text_of(err).find("is not put back yet"), std::string::npos) << text_of(err);
      EXPECT_TRUE(l.read() == left);
      EXPECT_EQ(l.journal(), mount::JournalState::pending);
    }
    // The next start of a command that writes puts back what was cut short.
    const std::vector<std::string> next = run % 4 < 2 ? std::vector<std::string>{"mount", "1", "--dry-run"}
                                                      : std::vector<std::string>{"dismount", "1", "--dry-run"};
    ASSERT_EQ(WEXITSTATUS(finish(start_command(l, next, err))), 0) << text_of(err);
    const std::string said = text_of(err);
    const Large::Three now = l.read();
    if (state == mount::JournalState::pending) {
      ++interrupted;
      EXPECT_TRUE(now == before);
      EXPECT_NE(said.find("varnel: the " + v.args[0] + " of General Files"), std::string::npos) << said;
      EXPECT_NE(said.find("was interrupted; FGROUPS.RA, FILES.RA and DISKS.DAT are as they were before it"),
                std::string::npos)
          << said;
    } else if (state == mount::JournalState::done) {
      ++finished;
      hi = delay;
      EXPECT_TRUE(now == v.after);
      EXPECT_EQ(said, "");
    } else {
      ++not_begun;
      lo = delay;
      EXPECT_TRUE(now == before);
      EXPECT_EQ(said, "");
    }
  }
  std::printf("killed commands: %d cut short and put back, %d done, %d not begun\n", interrupted, finished,
              not_begun);
  EXPECT_GT(interrupted, 0);
}

// The sh command's output, its status in `status`.
std::string output_of(const std::string& command, int* status) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    *status = ::pclose(p);
  } else {
    *status = -1;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A BBS on a loop-mounted ext4, a mount cut short there (the journal
// pending, half the areas new), then the image attached again on another
// loop device, as a reboot or a USB disk plugged in again gives it: a new
// device number, the same files. The next start puts the mount back.
TEST(KilledProgram, AMountCutShortIsPutBackWhenItsDiskComesBackOnAnotherDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
  testing_support::TempDir work;
  const std::string image = work.file("bbs.img"), dummy = work.file("dummy.img"), dir = work.file("bbs");
  std::filesystem::create_directory(dir);
  int st = 0;
  output_of("truncate -s 64M " + image + " " + dummy + " && mkfs.ext4 -q -F " + image + " 2>&1", &st);
  if (st != 0) GTEST_SKIP() << "mkfs.ext4 is not here";
  const std::string first = output_of("losetup -f --show " + image + " 2>/dev/null", &st);
  if (st != 0 || first.empty()) GTEST_SKIP() << "this machine gives no loop device";
  // Everything below runs in a child with a mount namespace of its own;
  // it says what went wrong, or "ok".
  const std::string said = work.file("said");
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::ofstream out(said);
    auto fail = [&](const std::string& why) {
      out << why;
      out.close();
      ::_exit(1);
    };
    try {
    int s = 0;
    if (::unshare(CLONE_NEWNS) != 0) fail("skip: no mount namespace here");
    output_of("mount --make-rprivate / 2>&1", &s);
    if (s != 0) fail("skip: no private mounts here");
    auto attach = [&](const std::string& dev) {
      int m = 0;
      output_of("mount -t ext4 " + dev + " " + dir + " 2>&1", &m);
      if (m != 0) fail("cannot mount " + dev);
      struct stat info;
      ::stat(dir.c_str(), &info);
      return info.st_dev;
    };
    const dev_t dev1 = attach(first);
    Large l;  // its catalogue in its own directory; the BBS is moved onto the image
    write_bytes(dir + "/FGROUPS.RA", l.groups);
    write_bytes(dir + "/FILES.RA", l.areas);
    const std::string start = l.start.path();
    auto run = [&](const std::vector<std::string>& args, std::string* err) {
      const std::string errs = work.file("err");
      const pid_t c = start_command(start, dir, args, errs);
      const int status = finish(c);
      *err = text_of(errs);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string err;
    if (run({"mount", "1", "--drive", "E", "--device", "3"}, &err) != 0) fail("the mount failed: " + err);
    // As a kill leaves it: pending, and only the first half of the areas new.
    Bytes j = read_bytes(dir + "/VARNEL.JNL");
    const auto pending = mount::state_block(mount::JournalState::pending);
    std::copy(pending.begin(), pending.end(), j.begin() + mount::journal_state_at);
    write_bytes(dir + "/VARNEL.JNL", j);
    Bytes areas = read_bytes(dir + "/FILES.RA");
    std::copy(l.areas.begin() + static_cast<long>(areas.size() / 2), l.areas.end(),
              areas.begin() + static_cast<long>(areas.size() / 2));
    write_bytes(dir + "/FILES.RA", areas);
    output_of("umount " + dir + " 2>&1", &s);
    if (s != 0) fail("cannot unmount");
    output_of("losetup -d " + first, &s);
    // The dummy takes the first device's number; the image comes back on another.
    const std::string taken = output_of("losetup -f --show " + dummy, &s);
    const std::string second = output_of("losetup -f --show " + image, &s);
    if (second.empty() || second == first) fail("skip: no second loop device");
    const dev_t dev2 = attach(second);
    std::string result;
    if (dev2 == dev1) {
      result = "the device number did not change";
    } else if (run({"mount", "1", "--dry-run"}, &err) != 0) {
      result = "the start after the device came back failed: " + err;
    } else if (err.find("was interrupted; FGROUPS.RA, FILES.RA and DISKS.DAT are as they were before it") ==
               std::string::npos) {
      result = "the start did not put it back: " + err;
    } else if (read_bytes(dir + "/FILES.RA") != l.areas || read_bytes(dir + "/FGROUPS.RA") != l.groups ||
               read_bytes(l.disks_path()) != l.disks) {
      result = "the files are not as before the mount";
    } else {
      result = "ok";
    }
    output_of("umount " + dir + "; losetup -d " + second + "; losetup -d " + taken, &s);
    if (result != "ok") fail(result);
    out << "ok";
    out.close();
    ::_exit(0);
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
  finish(pid);
  (void)output_of("losetup -d " + first + " 2>/dev/null", &st);
  const std::string result = text_of(said);
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "ok");
}

e2e::Program screen_program(const Large& l) {
  e2e::Program p;
  p.argv = {RELIABILITY_VARNEL};
  p.env["RA"] = l.bbs.path();
  p.cwd = l.start.path();
  return p;
}

TEST(KilledProgram, TheScreenKilledAfterF2LeavesBeforeOrAfterAndTheNextStartSaysSo) {
  Large l;
  const Large::Three before = l.read();
  // How long F2 takes until the journal is marked done.
  long micros = 0;
  {
    e2e::PtyTerm t(screen_program(l));
    wait_started(t);
    accept_mount(t);
    // An ASSERT failing inside a helper leaves only that helper, so the test has to look for it
    // and stop here.
    if (::testing::Test::HasFatalFailure()) return;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.wait_for([&] { return l.journal() == mount::JournalState::done; }, 60000ms));
    micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    t.send(keys::esc);
    ASSERT_TRUE(t.wait_exit());
  }
  std::mt19937 rng(25);
  int interrupted = 0;
  for (int run = 0; run < 5; ++run) {
    l.reset();
    // The program is already up, so the range starts at 0 and a kill can come before the journal
    // is written.
    const long delay = std::uniform_int_distribution<long>(0, micros)(rng);
    SCOPED_TRACE("killed " + std::to_string(delay) + " us after F2");
    {
      e2e::PtyTerm t(screen_program(l));
      wait_started(t);
      accept_mount(t);
      if (::testing::Test::HasFatalFailure()) return;
      ::usleep(static_cast<useconds_t>(delay));
      t.signal(SIGKILL);
      ASSERT_TRUE(t.wait_exit());
    }
    const auto state = l.journal();
    e2e::PtyTerm again(screen_program(l));
    if (state == mount::JournalState::pending) {
      ++interrupted;
      // The notice has to be answered with Enter before the main screen is looked for below.
      ASSERT_TRUE(again.wait_for_text("interrupted")) << again.dump();
      EXPECT_TRUE(again.wait_for_text("General Files")) << again.dump();
      again.send(keys::enter);
    }
    ASSERT_TRUE(again.wait_for_text(again.rows() - 1, 1, "<F10=Menu>")) << again.dump();
    EXPECT_EQ(again.screen_text().find("interrupted"), std::string::npos);
    again.send(keys::esc);
    EXPECT_EQ(again.exit_code(), 0) << again.dump();
    const Large::Three now = l.read();
    // The timing run kept no copy of the finished files, so a done mount is checked by a
    // difference and by one byte of the first area record.
    if (state == mount::JournalState::done) {
      EXPECT_NE(now, before);
      EXPECT_EQ(now.areas[47], 'E');  // area 1's drive letter
    } else {
      EXPECT_TRUE(now == before);
    }
  }
  // The count is printed but not required to be above 0, so the test passes even when no kill
  // lands in a pending mount.
  std::printf("killed screens: F2 took %ld us; %d of 5 cut short and put back\n", micros, interrupted);
}

}  // namespace
}  // namespace reliability
