// SPDX-License-Identifier: MIT
// `varnel follow` against real mounts: a tmpfs at a path= point, a
// loop-mounted ext2 known by its label and one by its UUID, in a private
// mount namespace of this test's own (each test is a process of its own).
// Where the machine refuses namespaces or loop devices the test says so and
// is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bbs/group_record.h"
#include "catalogue/disk_record.h"
#include "catalogue/lock.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"

namespace follow_e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

// Why this machine cannot run the test, or empty: a private mount namespace
// of this process, its mounts not shared with the rest of the system.
std::string private_namespace() {
  static const std::string why = [] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("making / private: ") + std::strerror(errno);
    return std::string();
  }();
  return why;
}

#define NEED_NAMESPACE()                                                                   \
  do {                                                                                     \
    if (const std::string why = private_namespace(); !why.empty())                         \
      GTEST_SKIP() << "this machine refuses a private mount namespace (" << why << ")"; \
  } while (0)

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A small ext2 image with a label, made once per test.
struct Image {
  std::string path, uuid;
};
Image make_image(const TempDir& dir, const std::string& name, const std::string& label) {
  Image im{dir.file(name + ".ext2"), ""};
  if (run("truncate -s 1M '" + im.path + "' && mkfs.ext2 -q -F -L '" + label + "' '" + im.path + "'") != 0) return {};
  FILE* p = ::popen(("blkid -o value -s UUID '" + im.path + "'").c_str(), "r");
  char buf[128] = {};
  if (p && std::fgets(buf, sizeof buf, p)) im.uuid = buf;
  if (p) ::pclose(p);
  while (!im.uuid.empty() && (im.uuid.back() == '\n')) im.uuid.pop_back();
  return im;
}

bool mount_tmpfs(const std::string& at) { return ::mount("none", at.c_str(), "tmpfs", 0, "size=64k") == 0; }
bool mount_loop(const std::string& image, const std::string& at) {
  return run("mount -o loop '" + image + "' '" + at + "'") == 0;
}
bool unmount(const std::string& at) { return ::umount2(at.c_str(), MNT_DETACH) == 0; }

// Groups 1 "CD One", 2 "CD Two", 3 "Stick" (disks) and 4 "Other"; areas of
// each, `extra` more of group 1 for a long mount.
struct Bbs {
  TempDir system, start, points;
  explicit Bbs(int extra = 0) {
    std::vector<bbs::GroupRecord> g = {testing_support::make_group("CD One"), testing_support::make_group("CD Two"),
                                       testing_support::make_group("Stick"), testing_support::make_group("Other")};
    write_bytes(system.file("FGROUPS.RA"), testing_support::concat(g));
    std::vector<bbs::AreaRecord> a;
    for (std::uint16_t k = 0; k < 8; ++k) a.push_back(testing_support::make_area({"Area " + std::to_string(k), static_cast<std::uint16_t>(k % 4 + 1)}));
    for (int k = 0; k < extra; ++k) a.push_back(testing_support::make_area({"More " + std::to_string(k), 1}));
    write_bytes(system.file("FILES.RA"), testing_support::concat(a));
    write_bytes(start.file("DISKS.DAT"),
                testing_support::concat<catalogue::DiskRecord>({catalogue::DiskRecord::new_entry(1, g[0]),
                                                                catalogue::DiskRecord::new_entry(2, g[1]),
                                                                catalogue::DiskRecord::new_entry(3, g[2])}));
  }
  void media(const std::string& text) const {
    std::ofstream(start.file("MEDIA.CFG")) << text;
  }
  // The 30 characters of group n's name as FGROUPS.RA holds them now.
  std::string group_name(unsigned n) const {
    const Bytes b = read_bytes(system.file("FGROUPS.RA"));
    const bbs::GroupRecord g(std::span<const std::uint8_t>(b).subspan((n - 1) * bbs::GroupRecord::size, bbs::GroupRecord::size));
    return g.name();
  }
  bool online(unsigned n) const { return group_name(n).size() == 30 && group_name(n).substr(20) == std::string(10, ' '); }
  bool offline(unsigned n) const { return group_name(n).size() == 30 && group_name(n).substr(20) == " (Offline)"; }
};

// varnel with stdout and stderr read as they come.
class Varnel {
 public:
  Varnel(const Bbs& b, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (::chdir(b.start.path().c_str()) != 0) ::_exit(126);
      ::setenv("RA", b.system.path().c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
      const char* asan = ::getenv("ASAN_OPTIONS");
      ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=0").c_str(), 1);
#endif
      std::vector<char*> argv = {const_cast<char*>(E2E_VARNEL)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Varnel() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(out_);
    ::close(err_);
  }
  pid_t pid() const { return pid_; }
  // The next line of standard output that holds `part`, waiting up to
  // `limit`; empty when none came.
  std::string line_with(const std::string& part, std::chrono::milliseconds limit = 5000ms) {
    const auto end = Clock::now() + limit;
    for (;;) {
      for (auto nl = out_text.find('\n', seen_); nl != std::string::npos; nl = out_text.find('\n', seen_)) {
        const std::string line = out_text.substr(seen_, nl - seen_);
        seen_ = nl + 1;
        if (line.find(part) != std::string::npos) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || !pump(static_cast<int>(left))) return {};
    }
  }
  // Reads what it says for `limit`.
  void read_for(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (auto left = limit.count(); left > 0;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count())
      if (!pump(static_cast<int>(left))) std::this_thread::sleep_for(10ms);
  }
  // Waits for its end; the wait status.
  int wait() {
    while (pump(1000)) {
    }
    if (status_ < 0) {
      int st = 0;
      ::waitpid(pid_, &st, 0);
      status_ = st;
    }
    return status_;
  }
  std::string out_text, err_text;

 private:
  // Reads what is there within `ms`; false once both pipes are closed or
  // nothing came.
  bool pump(int ms) {
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(p, 2, ms) <= 0) return false;
    bool open = false;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) {
        open = true;
        continue;
      }
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out_text : err_text).append(buf, static_cast<std::size_t>(n));
        open = true;
      }
    }
    return open;
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int status_ = -1;
  std::size_t seen_ = 0;
};

std::string exited(int st) {
  if (WIFEXITED(st)) return "status " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return "signal " + std::to_string(WTERMSIG(st));
  return "?";
}

// A file's identity and time, to see a new journal begin.
std::string identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
         ":" + std::to_string(st.st_size);
}

// Group 1 known by a path= point, follow started and its first pass (the
// disk, never mounted, taken offline) done.
struct Following {
  Bbs b;
  std::string point = b.points.file("cd");
  std::unique_ptr<Varnel> f;
  explicit Following(int extra = 0) : b(extra) {}
  void start(const std::string& drive = "E") {
    std::filesystem::create_directory(point);
    b.media("1 path=" + point + " " + drive + "\n");
    f = std::make_unique<Varnel>(b, std::vector<std::string>{"follow"});
    ASSERT_NE(f->line_with("records: group 1", 30000ms), "") << f->err_text;
  }
};

// Mounted within 2 s of the medium's mount, dismounted within 2 s of its
// unmount: a tmpfs at a path= point, an ext2 by its label, one by its UUID.
TEST(Follow, EachDiskFollowsItsMediumWithinTwoSeconds) {
  NEED_NAMESPACE();
  Bbs b;
  const Image cd = make_image(b.points, "cd", "VARNEL CD");
  const Image stick = make_image(b.points, "stick", "STICK");
  ASSERT_FALSE(cd.path.empty() || stick.uuid.empty()) << "mkfs.ext2 or blkid failed";
  const std::string at[3] = {b.points.file("cd two"), b.points.file("usb"), b.points.file("share")};
  for (const std::string& p : at) std::filesystem::create_directory(p);
  b.media("# disk  medium  drive  device\n"
          "\"CD One\"  path=" + b.points.path() + "/share  E  3\n"
          "2  label=\"VARNEL CD\"  F\n"
          "3  uuid=" + stick.uuid + "  G  7\n");
  if (!mount_loop(cd.path, at[0])) GTEST_SKIP() << "this machine refuses a loop device (mount -o loop)";
  ASSERT_TRUE(unmount(at[0]));

  Varnel f(b, {"follow"});
  // Nothing there at the start: each disk goes offline.
  for (const char* g : {"group 1", "group 2", "group 3"}) EXPECT_NE(f.line_with("records: " + std::string(g)), "") << f.err_text;
  struct Step {
    const char* what;
    std::function<bool()> change;
    unsigned group;
    bool online;
    std::string line;
  };
  const Step steps[] = {
      {"tmpfs at the path", [&] { return mount_tmpfs(at[2]); }, 1, true, "drive E, device 3: group 1 \"CD One\""},
      {"the labelled image, at a path with a blank", [&] { return mount_loop(cd.path, at[0]); }, 2, true,
       "drive F, device 0: group 2 \"CD Two\""},
      {"the image by UUID", [&] { return mount_loop(stick.path, at[1]); }, 3, true,
       "drive G, device 7: group 3 \"Stick\""},
      {"the tmpfs gone", [&] { return unmount(at[2]); }, 1, false, "records: group 1 \"CD One\""},
      {"the labelled image gone", [&] { return unmount(at[0]); }, 2, false, "records: group 2 \"CD Two\""},
      {"the UUID gone", [&] { return unmount(at[1]); }, 3, false, "records: group 3 \"Stick\""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(s.change());
    const auto t0 = Clock::now();
    const std::string line = f.line_with(s.line, 2000ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_NE(line, "") << "no \"" << s.line << "\" within 2 s; out: " << f.out_text << " err: " << f.err_text;
    EXPECT_EQ(s.online ? b.online(s.group) : b.offline(s.group), true) << b.group_name(s.group);
    std::printf("%s: %lld ms\n", s.what, static_cast<long long>(took));
  }
  // Group 4 is no disk and was never touched.
  EXPECT_EQ(b.group_name(4), "Other");
  ::kill(f.pid(), SIGTERM);
  EXPECT_EQ(exited(f.wait()), "signal 15");
}

TEST(Follow, AMediumThatComesAndGoesWithinTheQuietMomentDoesNothing) {
  NEED_NAMESPACE();
  Following w;
  ASSERT_NO_FATAL_FAILURE(w.start());
  const std::string journal = identity(w.b.system.file("VARNEL.JNL"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(mount_tmpfs(w.point));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(unmount(w.point));
    std::this_thread::sleep_for(100ms);
  }
  w.f->read_for(1500ms);
  EXPECT_EQ(w.f->line_with("mounted", 0ms), "");
  EXPECT_EQ(identity(w.b.system.file("VARNEL.JNL")), journal) << "an operation was written";
  EXPECT_TRUE(w.b.offline(1));
}

// A label with a blank and bytes beyond ASCII (UTF-8, as mkfs writes it)
// is matched byte for byte; the same letters in another case are not it.
TEST(Follow, ALabelWithBlanksAndUtf8IsMatchedAsItIs) {
  NEED_NAMESPACE();
  Bbs b;
  const Image im = make_image(b.points, "cafe", "CAF\xc3\x89 \xc3\x9c");
  ASSERT_FALSE(im.path.empty()) << "mkfs.ext2 failed";
  const std::string at = b.points.file("m");
  std::filesystem::create_directory(at);
  if (!mount_loop(im.path, at)) GTEST_SKIP() << "this machine refuses a loop device (mount -o loop)";
  b.media("2 label=\"CAF\xc3\x89 \xc3\x9c\" F\n3 label=\"caf\xc3\xa9 \xc3\xbc\" G\n");
  Varnel once(b, {"follow", "--once"});
  EXPECT_EQ(exited(once.wait()), "status 0") << once.err_text;
  EXPECT_EQ(once.out_text, "dismounted 2 area records: group 3 \"Stick\"\n"
                           "mounted 2 area records, drive F, device 0: group 2 \"CD Two\"\n");
  unmount(at);
}

struct Stamp {
  Bytes bytes;
  std::int64_t mtime_ns;
  bool operator==(const Stamp&) const = default;
};
std::vector<Stamp> stamps(const std::vector<std::string>& paths) {
  std::vector<Stamp> out;
  for (const std::string& p : paths) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    out.push_back({read_bytes(p), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec});
  }
  return out;
}

TEST(Follow, OnceTwiceInARowWritesNothingTheSecondTime) {
  NEED_NAMESPACE();
  Bbs b;
  std::filesystem::create_directory(b.points.file("a"));
  b.media("1 path=" + b.points.file("a") + " E 3\n2 path=/no/such/point F\n");
  ASSERT_TRUE(mount_tmpfs(b.points.file("a")));
  Varnel first(b, {"follow", "--once"});
  EXPECT_EQ(exited(first.wait()), "status 0") << first.err_text;
  // Dismounts first, then mounts; group 3, in no line, is left alone.
  EXPECT_EQ(first.out_text,
            "dismounted 2 area records: group 2 \"CD Two\"\n"
            "mounted 2 area records, drive E, device 3: group 1 \"CD One\"\n");
  const std::vector<std::string> files = {b.system.file("FGROUPS.RA"), b.system.file("FILES.RA"),
                                          b.start.file("DISKS.DAT"), b.system.file("VARNEL.JNL")};
  const auto before = stamps(files);
  std::this_thread::sleep_for(20ms);
  Varnel second(b, {"follow", "--once"});
  EXPECT_EQ(exited(second.wait()), "status 0") << second.err_text;
  EXPECT_EQ(second.out_text, "");
  EXPECT_EQ(second.err_text, "");
  EXPECT_TRUE(stamps(files) == before) << "a file was written by the second --once";
}

// A large group 1, so that its mount lasts; follow started and its first
// pass (the disk offline) done; then the medium mounted and the signal sent
// once the mount's journal is being written.
constexpr int large_extra = 100000;
struct LargeMount : Following {
  bool sent_inside = false;  // the signal went before the mount said it was done
  LargeMount() : Following(large_extra) {}
  void mount_and_signal(std::initializer_list<int> sigs) {
    const std::string journal = b.system.file("VARNEL.JNL");
    const std::string was = identity(journal);
    ASSERT_TRUE(mount_tmpfs(point));
    const auto end = Clock::now() + 10s;
    while (identity(journal) == was && Clock::now() < end) std::this_thread::sleep_for(200us);
    ASSERT_NE(identity(journal), was) << "the mount never began";
    for (const int sig : sigs) ::kill(f->pid(), sig);
    // What it had said by then (its output is unbuffered).
    sent_inside = f->line_with("device 3: group 1", 0ms).empty();
  }
};

// The files after an uncut mount of the large group: what a follow that
// saw the medium at once gives.
std::vector<Bytes> mounted_large() {
  Bbs b(large_extra);
  std::filesystem::create_directory(b.points.file("cd"));
  b.media("1 path=" + b.points.file("cd") + " E 3\n");
  EXPECT_TRUE(mount_tmpfs(b.points.file("cd")));
  Varnel once(b, {"follow", "--once"});
  EXPECT_EQ(exited(once.wait()), "status 0") << once.err_text;
  unmount(b.points.file("cd"));
  return {read_bytes(b.system.file("FGROUPS.RA")), read_bytes(b.system.file("FILES.RA")), read_bytes(b.start.file("DISKS.DAT"))};
}

TEST(Follow, SigtermDuringALargeMountEndsItAfterTheMount) {
  NEED_NAMESPACE();
  const std::vector<Bytes> after = mounted_large();
  LargeMount m;
  ASSERT_NO_FATAL_FAILURE(m.start("E 3"));
  // A SIGHUP with it (read first, being the lower number) does not take
  // its place.
  ASSERT_NO_FATAL_FAILURE(m.mount_and_signal({SIGHUP, SIGTERM}));
  EXPECT_TRUE(m.sent_inside) << "the mount was over before the signal; the test proves nothing";
  EXPECT_EQ(exited(m.f->wait()), "signal 15") << m.f->err_text;
  EXPECT_NE(m.f->out_text.find("mounted 100002 area records, drive E, device 3: group 1 \"CD One\"\n"),
            std::string::npos) << m.f->out_text;
  EXPECT_TRUE(read_bytes(m.b.system.file("FGROUPS.RA")) == after[0]);
  EXPECT_TRUE(read_bytes(m.b.system.file("FILES.RA")) == after[1]);
  EXPECT_TRUE(read_bytes(m.b.start.file("DISKS.DAT")) == after[2]);
}

TEST(Follow, SigkillDuringALargeMountIsPutBackAtTheNextStart) {
  NEED_NAMESPACE();
  const std::vector<Bytes> after = mounted_large();
  LargeMount m;
  ASSERT_NO_FATAL_FAILURE(m.start("E 3"));
  ASSERT_NO_FATAL_FAILURE(m.mount_and_signal({SIGKILL}));
  EXPECT_EQ(exited(m.f->wait()), "signal 9");
  ASSERT_TRUE(m.sent_inside) << "the mount was over before the kill; the test proves nothing";
  // While it cannot be put back (FILES.RA away), follow changes nothing.
  std::filesystem::rename(m.b.system.file("FILES.RA"), m.b.system.file("FILES.OLD"));
  const Bytes groups_cut = read_bytes(m.b.system.file("FGROUPS.RA"));
  Varnel refused(m.b, {"follow", "--once"});
  EXPECT_EQ(exited(refused.wait()), "status 3");
  EXPECT_EQ(refused.out_text, "");
  EXPECT_NE(refused.err_text.find("was interrupted, and Unable to open"), std::string::npos) << refused.err_text;
  EXPECT_NE(refused.err_text.find("varnel: an operation cut short could not be put back; follow changes nothing until it is\n"),
            std::string::npos) << refused.err_text;
  EXPECT_TRUE(read_bytes(m.b.system.file("FGROUPS.RA")) == groups_cut);
  std::filesystem::rename(m.b.system.file("FILES.OLD"), m.b.system.file("FILES.RA"));
  // The next start puts it back, says so, and mounts the disk whole.
  Varnel again(m.b, {"follow", "--once"});
  EXPECT_EQ(exited(again.wait()), "status 0") << again.err_text;
  EXPECT_NE(again.err_text.find("was interrupted"), std::string::npos) << again.err_text;
  EXPECT_EQ(again.out_text, "mounted 100002 area records, drive E, device 3: group 1 \"CD One\"\n");
  EXPECT_TRUE(read_bytes(m.b.system.file("FGROUPS.RA")) == after[0]);
  EXPECT_TRUE(read_bytes(m.b.system.file("FILES.RA")) == after[1]);
  EXPECT_TRUE(read_bytes(m.b.start.file("DISKS.DAT")) == after[2]);
}

// --check says per line where the medium is and what follow would do, and
// writes nothing; two media present for one drive mount one; `disks` gets
// the medium's presence as a sixth field.
TEST(Follow, CheckOnceAndDisksAgreeOnTwoMediaForOneDrive) {
  NEED_NAMESPACE();
  Bbs b;
  const std::string p1 = b.points.file("one"), p2 = b.points.file("two");
  std::filesystem::create_directory(p1);
  std::filesystem::create_directory(p2);
  b.media("1 path=" + p1 + " E 3\n2 path=" + p2 + " e\n3 path=/no/such F\n");
  ASSERT_TRUE(mount_tmpfs(p1));
  ASSERT_TRUE(mount_tmpfs(p2));
  const std::vector<std::string> files = {b.system.file("FGROUPS.RA"), b.system.file("FILES.RA"), b.start.file("DISKS.DAT")};
  const auto before = stamps(files);
  Varnel check(b, {"follow", "--check"});
  EXPECT_EQ(exited(check.wait()), "status 0") << check.err_text;
  EXPECT_EQ(check.out_text,
            "line 1\tgroup 1 \"CD One\"\tpath=" + p1 + "\tpresent at " + p1 + "\tmount: group 1 \"CD One\" (drive E, device 3)\n"
            "line 2\tgroup 2 \"CD Two\"\tpath=" + p2 + "\tpresent at " + p2 +
                "\tnot mounted: drive E goes to line 1 (group 1 \"CD One\")\n"
            "line 3\tgroup 3 \"Stick\"\tpath=/no/such\tabsent\tdismount\n");
  EXPECT_TRUE(stamps(files) == before) << "--check wrote";
  EXPECT_FALSE(std::filesystem::exists(b.system.file("VARNEL.JNL")));

  Varnel dry(b, {"follow", "--dry-run"});
  EXPECT_EQ(exited(dry.wait()), "status 0") << dry.err_text;
  EXPECT_EQ(dry.out_text, "line 2: group 2 \"CD Two\" not mounted: drive E goes to line 1 (group 1 \"CD One\")\n"
                          "would dismount group 3 \"Stick\"\n"
                          "would mount group 1 \"CD One\" (drive E, device 3)\n");
  EXPECT_TRUE(stamps(files) == before) << "--dry-run wrote";

  Varnel once(b, {"follow", "--once"});
  EXPECT_EQ(exited(once.wait()), "status 0") << once.err_text;
  EXPECT_EQ(once.out_text, "line 2: group 2 \"CD Two\" not mounted: drive E goes to line 1 (group 1 \"CD One\")\n"
                           "dismounted 2 area records: group 3 \"Stick\"\n"
                           "mounted 2 area records, drive E, device 3: group 1 \"CD One\"\n");
  Varnel disks(b, {"disks"});
  EXPECT_EQ(exited(disks.wait()), "status 0") << disks.err_text;
  EXPECT_EQ(disks.out_text, "1\tCD One\tE\t3\tonline\tmedium\n2\tCD Two\t-\t0\t-\tmedium\n3\tStick\t-\t0\toffline\tno-medium\n");
}

// Without a media file nothing changes for `disks`; a wrong one stops
// follow with status 2 before anything is written.
TEST(Follow, AMissingOrWrongMediaFileDoesNothing) {
  Bbs b;
  Varnel disks(b, {"disks"});
  EXPECT_EQ(exited(disks.wait()), "status 0");
  EXPECT_EQ(disks.out_text, "1\tCD One\t-\t0\t-\n2\tCD Two\t-\t0\t-\n3\tStick\t-\t0\t-\n");
  Varnel none(b, {"follow", "--once"});
  EXPECT_EQ(exited(none.wait()), "status 1");
  EXPECT_EQ(none.err_text, "varnel: no media file: " + b.start.file("MEDIA.CFG") + "\n");
  const std::vector<std::string> files = {b.system.file("FGROUPS.RA"), b.system.file("FILES.RA"), b.start.file("DISKS.DAT")};
  const auto before = stamps(files);
  const std::pair<const char*, const char*> wrong[] = {
      {"1 path=/ E\n\"cd ONE\" label=X F\n", "line 2: group 1 given twice (line 1)"},
      {"4 path=/ E\n", "line 1: group 4 \"Other\" is not a disk"},
      {"# two\n1 path=/ E 3 4\n", "line 2: unexpected field '4' after the device"},
  };
  for (const auto& [text, message] : wrong) {
    SCOPED_TRACE(text);
    b.media(text);
    for (const char* mode : {"--once", "--check"}) {
      Varnel f(b, {"follow", mode});
      EXPECT_EQ(exited(f.wait()), "status 2");
      EXPECT_EQ(f.out_text, "");
      EXPECT_EQ(f.err_text, "varnel: " + b.start.file("MEDIA.CFG") + " " + message + "\n");
    }
    // Following, it stops at once too.
    Varnel f(b, {"follow"});
    EXPECT_EQ(exited(f.wait()), "status 2");
  }
  EXPECT_TRUE(stamps(files) == before);
  EXPECT_FALSE(std::filesystem::exists(b.system.file("VARNEL.JNL")));
}

// SIGHUP reads the media file again and acts on it; the root is always
// mounted, so no namespace is needed.
TEST(Follow, SighupRereadsTheMediaFile) {
  Bbs b;
  b.media("1 path=/no/such E\n");
  Varnel f(b, {"follow"});
  ASSERT_NE(f.line_with("records: group 1"), "") << f.err_text;
  b.media("1 path=/ E 5\n");
  ::kill(f.pid(), SIGHUP);
  EXPECT_NE(f.line_with("drive E, device 5: group 1 \"CD One\"", 2000ms), "") << f.err_text;
  EXPECT_TRUE(b.online(1));
  ::kill(f.pid(), SIGINT);
  EXPECT_EQ(exited(f.wait()), "signal 2");
  EXPECT_NE(f.err_text.find("MEDIA.CFG read again"), std::string::npos) << f.err_text;
}

// While the screen holds the catalogue, follow says once that it waits,
// and acts as soon as it is free; the BBS files gone, it says so and acts
// at the next change once they are back.
TEST(Follow, WaitsForTheCatalogueAndOutlivesMissingFiles) {
  NEED_NAMESPACE();
  Following w;
  ASSERT_NO_FATAL_FAILURE(w.start());
  Bbs& b = w.b;
  Varnel& f = *w.f;
  {
    catalogue::CatalogueLock screen;
    ASSERT_EQ(screen.take(b.start.path()), catalogue::CatalogueLock::Outcome::taken);
    ASSERT_TRUE(mount_tmpfs(w.point));
    f.read_for(1500ms);
    EXPECT_EQ(f.line_with("mounted", 0ms), "");
    EXPECT_TRUE(b.offline(1));
  }
  EXPECT_NE(f.line_with("mounted 2 area records", 1000ms), "") << f.err_text;
  const std::string waits = "varnel: DISKS.DAT is in use by another varnel (process " + std::to_string(::getpid()) + "); waiting\n";
  EXPECT_EQ(f.err_text, waits);

  std::filesystem::rename(b.system.file("FILES.RA"), b.system.file("FILES.OLD"));
  ASSERT_TRUE(unmount(w.point));
  f.read_for(1500ms);
  EXPECT_NE(f.err_text.find("FILES.RA"), std::string::npos) << f.err_text;
  std::filesystem::rename(b.system.file("FILES.OLD"), b.system.file("FILES.RA"));
  EXPECT_TRUE(b.online(1));
  ASSERT_TRUE(mount_tmpfs(w.point));
  ASSERT_TRUE(unmount(w.point));
  EXPECT_NE(f.line_with("records: group 1", 2000ms), "") << f.err_text;
  EXPECT_EQ(::kill(f.pid(), 0), 0);
}

// A loop device over an image for the test's life.
struct Loop {
  std::string device;
  explicit Loop(const std::string& image) {
    FILE* p = ::popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
    char buf[64] = {};
    if (p && std::fgets(buf, sizeof buf, p)) device = buf;
    if (p) ::pclose(p);
    while (!device.empty() && device.back() == '\n') device.pop_back();
  }
  ~Loop() {
    if (!device.empty()) run("losetup -d " + device);
  }
};

// What the resident memory may vary by. The sanitizers' allocator keeps
// freed memory aside for a while (its quarantine, set to nothing for the
// soak) and grows by more between its own collections.
#if defined(__SANITIZE_ADDRESS__)
constexpr long rss_slack_kib = 512;
#else
constexpr long rss_slack_kib = 128;
#endif

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// 1,000 random appearances and disappearances of three media (a tmpfs at a
// path, an ext2 by label, one by UUID), in bursts faster than the quiet
// moment with a pause after each hundred: after each pause the BBS files
// say what the mount table says, and follow's memory did not grow.
TEST(FollowSoak, AThousandSwapsOfThreeMedia) {
  NEED_NAMESPACE();
  Bbs b;
  const Image cd = make_image(b.points, "cd", "SOAK_CD");
  const Image stick = make_image(b.points, "stick", "SOAK_STICK");
  ASSERT_FALSE(cd.path.empty() || stick.uuid.empty()) << "mkfs.ext2 or blkid failed";
  const Loop cd_loop(cd.path), stick_loop(stick.path);
  if (cd_loop.device.empty() || stick_loop.device.empty()) GTEST_SKIP() << "this machine refuses a loop device (losetup)";
  const std::string at[3] = {b.points.file("share"), b.points.file("cd"), b.points.file("usb")};
  for (const std::string& p : at) std::filesystem::create_directory(p);
  b.media("1 path=" + at[0] + " E\n2 label=SOAK_CD F\n3 uuid=" + stick.uuid + " G\n");
  auto mount_medium = [&](int i) {
    if (i == 0) return mount_tmpfs(at[0]);
    return ::mount((i == 1 ? cd_loop : stick_loop).device.c_str(), at[i].c_str(), "ext2", MS_RDONLY, nullptr) == 0;
  };
  Varnel f(b, {"follow"});
  ASSERT_NE(f.line_with("records: group 3"), "") << f.err_text;
  bool mounted[3] = {false, false, false};
  std::mt19937 rng(32);
  long rss_start = 0;
  int actions = 0;
  for (int event = 1; event <= 1000; ++event) {
    const int i = std::uniform_int_distribution<int>(0, 2)(rng);
    ASSERT_TRUE(mounted[i] ? unmount(at[i]) : mount_medium(i)) << "event " << event;
    mounted[i] = !mounted[i];
    // Mostly faster than the quiet moment; now and then slower, so that
    // follow acts in the middle of a burst too.
    const bool slow = std::uniform_int_distribution<int>(0, 49)(rng) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(slow ? 600 : std::uniform_int_distribution<int>(0, 25)(rng)));
    if (event % 100 != 0) continue;
    // Quiet: follow acts, and the files say what the table says.
    const auto end = Clock::now() + 3s;
    auto agree = [&] {
      for (unsigned g = 1; g <= 3; ++g)
        if (mounted[g - 1] ? !b.online(g) : !b.offline(g)) return false;
      return true;
    };
    while (!agree() && Clock::now() < end) f.read_for(50ms);
    ASSERT_TRUE(agree()) << "after event " << event << ": " << b.group_name(1) << "|" << b.group_name(2) << "|"
                         << b.group_name(3) << "\n" << f.err_text;
    f.read_for(100ms);
    if (event == 200) rss_start = rss_kib(f.pid());
  }
  const long rss_end = rss_kib(f.pid());
  for (std::size_t at_ = f.out_text.find("mounted"); at_ != std::string::npos; at_ = f.out_text.find("mounted", at_ + 1))
    ++actions;
  std::printf("soak: %d actions; VmRSS %ld KiB after 200 events, %ld KiB after 1,000\n", actions, rss_start, rss_end);
  EXPECT_EQ(f.err_text, "");
  EXPECT_LE(rss_end, rss_start + rss_slack_kib) << "follow's memory grew";
  for (int i = 0; i < 3; ++i)
    if (mounted[i]) unmount(at[i]);
  ::kill(f.pid(), SIGTERM);
  EXPECT_EQ(exited(f.wait()), "signal 15");
}

}  // namespace
}  // namespace follow_e2e
