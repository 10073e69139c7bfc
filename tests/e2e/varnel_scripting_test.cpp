// SPDX-License-Identifier: MIT
// The commands for scripts against the full-screen program: the same files
// after `varnel mount` or `dismount` as after the form accepted with F2, the
// commands without a terminal, and the README's example script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testing/fixtures.h"
#include "testing/random_bbs.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

namespace xterm = keys::xterm;
namespace fs = std::filesystem;

struct Plain {
  int status = -1;  // wait status
  std::string out, err;
};

struct Started {
  pid_t pid;
  int out, err;  // read ends
};

// Starts a program with no terminal anywhere: stdin from /dev/null, stdout
// and stderr into pipes, in its own session.
Started start_plain(const std::vector<std::string>& argv, const std::string& cwd,
                    const std::vector<std::pair<std::string, std::string>>& env) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // As a terminal's shell would start it, whatever ignores ours (a
    // background job ignores SIGINT).
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  return {pid, out[0], err[0]};
}

// Its output until it ends, and how it ended.
Plain finish_plain(const Started& started) {
  Plain p;
  pollfd fds[2] = {{started.out, POLLIN, 0}, {started.err, POLLIN, 0}};
  std::string* into[2] = {&p.out, &p.err};
  int open_fds = 2;
  while (open_fds > 0 && ::poll(fds, 2, static_cast<int>(kTimeout.count())) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  ::waitpid(started.pid, &p.status, 0);
  return p;
}

Plain run_plain(const std::vector<std::string>& argv, const std::string& cwd,
                const std::vector<std::pair<std::string, std::string>>& env) {
  return finish_plain(start_plain(argv, cwd, env));
}

void copy_dir(const std::string& from, const std::string& to) {
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
}

// An immutable FILES.RA: the command says which file and why, in the
// system's words, and changes nothing.
TEST(VarnelScripting, AFileThatCannotBeOpenedIsNamedWithItsReason) {
  Bbs bbs;
  Disk d;
  d.group = 3;
  bbs.write_disks({d});
  const Bytes before = bbs.read("FILES.RA");
  const Immutable locked(bbs.path("FILES.RA"));
  if (!locked.set()) GTEST_SKIP() << "cannot make a file immutable here";
  const Plain r = run_plain({E2E_VARNEL, "mount", "3"}, bbs.files.start.path(), {{"RA", bbs.files.system.path()}});
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  EXPECT_EQ(r.err.rfind("varnel: Unable to open " + bbs.path("FILES.RA") + ": " + std::strerror(EPERM) + "\n", 0), 0u)
      << r.err;
  EXPECT_EQ(bbs.read("FILES.RA"), before);
}

// The form accepted with F2 on one copy, the command on another: the same
// three files, byte for byte.
TEST(VarnelScripting, LeavesTheFilesAsTheAcceptedFormDoes) {
  int compared = 0, typed_checked = 0;
  for (unsigned seed = 1; compared < 16; ++seed) {
    testing_support::RandomBbs form_side(seed);
    const bool mounting = compared % 2 == 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + (mounting ? ", mount" : ", dismount"));
    ++compared;
    testing_support::TempDir cli_side;
    copy_dir(form_side.dir.path(), cli_side.path());

    const std::size_t line = static_cast<std::size_t>(form_side.pick(0, static_cast<int>(form_side.disk_groups.size()) - 1));
    const std::uint16_t n = form_side.disk_groups[line];
    std::string drive, device;
    if (mounting) {
      if (form_side.pick(0, 1)) drive = std::string(1, "aQ z"[form_side.pick(0, 3)]);
      if (form_side.pick(0, 1)) device = std::to_string(form_side.pick(0, 255));
    }

    Program p;
    p.argv = {E2E_VARNEL};
    p.env["RA"] = form_side.dir.path();
    p.cwd = form_side.dir.path();
    PtyTerm t(p);
    ASSERT_TRUE(at_main_screen(t));
    t.send(keys::alt('d'));
    ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
    t.send(mounting ? std::string(keys::enter) : std::string("d"));
    ASSERT_TRUE(t.wait_for_text(" Disk Selection ")) << t.dump();
    for (std::size_t i = 0; i < line; ++i) t.send(xterm::down);
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text(mounting ? "Drive:" : "Name:")) << t.dump();
    if (mounting) {
      // A typed drive moves on to "Device" by itself.
      t.send(drive.empty() ? std::string(keys::tab) : drive);
      if (!device.empty()) {
        t.send(xterm::ctrl_end);
        t.send(device);
      }
    }
    t.wait_stable();
    t.send(xterm::f(2));
    ASSERT_TRUE(shows_result(t, mounting ? "mounted " : "dismounted "));
    t.wait_stable();
    std::string result = t.row_text(t.rows() - 1);
    while (!result.empty() && result.back() == ' ') result.pop_back();
    ASSERT_TRUE(quits_cleanly(t));

    std::vector<std::string> args = {E2E_VARNEL, mounting ? "mount" : "dismount", std::to_string(n)};
    if (!drive.empty()) args.insert(args.end(), {"--drive", drive});
    if (!device.empty()) args.insert(args.end(), {"--device", device});
    const Plain r = run_plain(args, cli_side.path(), {{"RA", cli_side.path()}, {"LC_ALL", "C.UTF-8"}});
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The screen's result line says what the command says, as far as it fits.
    std::u32string said = u32(r.out.substr(0, r.out.find('\n')));
    if (said.size() > 78) said.resize(78);
    EXPECT_EQ(U" " + said, u32(result)) << r.out;
    for (const char* name : {"DISKS.DAT", "FGROUPS.RA", "FILES.RA"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(testing_support::read_bytes(cli_side.file(name)), testing_support::read_bytes(form_side.dir.file(name)));
    }
    // The typed values did reach the record (both sides agree on it above).
    const Bytes disks = testing_support::read_bytes(cli_side.file("DISKS.DAT"));
    for (std::size_t at = 0; at + 105 <= disks.size(); at += 105) {
      const catalogue::DiskRecord d(std::span<const std::uint8_t>(disks).subspan(at, 105));
      if (d.group_number() != n) continue;
      if (!drive.empty()) {
        EXPECT_EQ(d.drive_byte(), drive == " " ? ' ' : std::toupper(drive[0]));
      }
      if (!device.empty()) {
        EXPECT_EQ(d.device(), std::stoi(device));
      }
      ++typed_checked;
    }
  }
  EXPECT_EQ(typed_checked, compared);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of the first block after `heading` between `open` and `close`.
std::string block_after(const std::string& text, const std::string& heading, const std::string& open,
                        const std::string& close) {
  const std::size_t h = text.find(heading);
  if (h == std::string::npos) return "";
  const std::size_t start = text.find(open, h);
  if (start == std::string::npos) return "";
  const std::size_t body = start + open.size();
  return text.substr(body, text.find(close, body) - body);
}

TEST(VarnelScripting, TheReadmesScriptSwapsTwoDisksWithoutATerminal) {
  const std::string script = read_text(VARNEL_SOURCE_DIR "/examples/swap-disks.sh");
  ASSERT_FALSE(script.empty());
  // The README and the manual page show the script as it is.
  EXPECT_EQ(block_after(read_text(VARNEL_SOURCE_DIR "/README.md"), "\n## Scripting", "```sh\n", "```\n"), script);
  EXPECT_EQ(block_after(read_text(VARNEL_SOURCE_DIR "/man/varnel.1"), "\n.SH SCRIPTING", "\n.EX\n", ".EE\n"), script);

  // Group 3 is in drive E; group 1 goes in its place.
  Bbs bbs;
  std::vector<catalogue::DiskRecord> disks = {testing_support::SmallBbs::disks()[0],
                                              testing_support::SmallBbs::disks()[1]};
  disks[1].set_drive_byte('E');
  disks[1].set_device(3);
  testing_support::write_bytes(bbs.path("DISKS.DAT"), testing_support::concat(disks));
  const std::string ra = bbs.files.system.path(), start = bbs.files.start.path();
  const std::string bin = fs::path(E2E_VARNEL).parent_path().string();
  ASSERT_TRUE(WIFEXITED(run_plain({E2E_VARNEL, "mount", "3"}, start, {{"RA", ra}}).status));

  const Plain r = run_plain({"/bin/sh", VARNEL_SOURCE_DIR "/examples/swap-disks.sh", "3", "alpha", "e"}, start,
                            {{"RA", ra}, {"PATH", bin + ":" + std::string(std::getenv("PATH"))}});
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "dismounted 5 area records: group 3 \"ABCDEFGHIJKLMNOPQRST\"\n"
            "mounted 1 area record, drive E, device 1: group 1 \"Alpha\"\n"
            "1\tAlpha\tE\t1\tonline\n"
            "3\tABCDEFGHIJKLMNOPQRST\tE\t3\toffline\n");
  disks[0].set_drive_byte('E');
  EXPECT_EQ(bbs.read("DISKS.DAT"), testing_support::concat(disks));
  // The table's mount of group 3 on E, device 3, then its dismount, then
  // the mount of group 1 on E.
  using testing_support::after_writes;
  using testing_support::BbsFile;
  testing_support::WriteOptions e3, e;
  e3.drive = e.drive = 'E';
  e3.device = 3;
  Bytes groups = after_writes(testing_support::SmallBbs::groups_before(), BbsFile::groups, testing_support::mount_writes(3));
  groups = after_writes(groups, BbsFile::groups, testing_support::dismount_writes(3));
  groups = after_writes(groups, BbsFile::groups, testing_support::mount_writes(1));
  EXPECT_EQ(bbs.read("FGROUPS.RA"), groups);
  Bytes areas = after_writes(testing_support::SmallBbs::areas_before(), BbsFile::areas, testing_support::mount_writes(3), e3);
  areas = after_writes(areas, BbsFile::areas, testing_support::dismount_writes(3));
  areas = after_writes(areas, BbsFile::areas, testing_support::mount_writes(1), e);
  EXPECT_EQ(bbs.read("FILES.RA"), areas);
}


// Every file of a directory with its bytes and modification time.
std::map<std::string, std::pair<Bytes, std::int64_t>> files_of(const std::string& dir) {
  std::map<std::string, std::pair<Bytes, std::int64_t>> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out[e.path().filename().string()] = {testing_support::read_bytes(e.path().string()),
                                          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return out;
}

TEST(VarnelScripting, ACommandWhileTheFullScreenProgramHoldsTheCatalogueEndsWithStatus4) {
  Bbs bbs;
  const std::vector<catalogue::DiskRecord> disks = {testing_support::SmallBbs::disks()[1]};
  testing_support::write_bytes(bbs.path("DISKS.DAT"), testing_support::concat(disks));
  const std::string ra = bbs.files.system.path(), start = bbs.files.start.path();
  auto snapshot = [&] { return std::make_pair(files_of(ra), files_of(start)); };
  PtyTerm t(program(bbs));
  ASSERT_TRUE(at_main_screen(t));
  const auto before = snapshot();
  const std::vector<std::pair<std::string, std::string>> env = {{"RA", ra}};
  const std::string in_use = "varnel: DISKS.DAT is in use by another varnel (process " + std::to_string(t.pid()) + ")\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {E2E_VARNEL, "mount", "3"}, {E2E_VARNEL, "dismount", "3", "--dry-run"}, {E2E_VARNEL, "mount", "3", "--wait", "0"}}) {
    SCOPED_TRACE(args[1] + " " + args.back());
    const Plain r = run_plain(args, start, env);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, in_use);
  }
  EXPECT_TRUE(snapshot() == before);
  // The listing takes no lock.
  const Plain listed = run_plain({E2E_VARNEL, "disks"}, start, env);
  EXPECT_EQ(WEXITSTATUS(listed.status), 0) << listed.err;
  EXPECT_EQ(listed.out.substr(0, 2), "3\t");

  // With --wait the command goes ahead once the program has ended.
  Plain waited;
  std::thread waiting([&] { waited = run_plain({E2E_VARNEL, "mount", "3", "--wait", "20"}, start, env); });
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(snapshot() == before) << "the waiting command wrote while the lock was held";
  ASSERT_TRUE(quits_cleanly(t));
  waiting.join();
  ASSERT_TRUE(WIFEXITED(waited.status));
  EXPECT_EQ(WEXITSTATUS(waited.status), 0) << waited.err;
  EXPECT_EQ(waited.out.rfind("mounted ", 0), 0u) << waited.out;
  EXPECT_NE(waited.out.find(": group 3 \""), std::string::npos) << waited.out;
  EXPECT_EQ(bbs.read("FGROUPS.RA"), testing_support::after_writes(testing_support::SmallBbs::groups_before(),
                                                                  testing_support::BbsFile::groups,
                                                                  testing_support::mount_writes(3)));
}

// A start directory whose DISKS.DAT is a link to another's: the catalogue
// is locked where the file lives, so a command in either directory waits
// for a full-screen program in the other.
TEST(VarnelScripting, ALinkedCatalogueIsLockedWhereItLives) {
  struct Case {
    const char* what;
    bool screen_in_link;  // the full-screen program runs where the link is
  };
  for (const Case& c : {Case{"command through the link", false}, Case{"screen through the link", true}}) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    testing_support::write_bytes(bbs.path("DISKS.DAT"), testing_support::concat(std::vector<catalogue::DiskRecord>{
                                                            testing_support::SmallBbs::disks()[1]}));
    testing_support::TempDir linked;
    fs::create_symlink(bbs.path("DISKS.DAT"), linked.file("DISKS.DAT"));
    const std::string ra = bbs.files.system.path(), start = bbs.files.start.path();
    Program p = program(bbs);
    if (c.screen_in_link) p.cwd = linked.path();
    const std::string command_dir = c.screen_in_link ? start : linked.path();
    auto snapshot = [&] { return std::make_pair(files_of(ra), files_of(start)); };
    PtyTerm t(p);
    ASSERT_TRUE(at_main_screen(t));
    const auto before = snapshot();
    const Plain r = run_plain({E2E_VARNEL, "mount", "3"}, command_dir, {{"RA", ra}});
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "varnel: DISKS.DAT is in use by another varnel (process " + std::to_string(t.pid()) + ")\n");
    EXPECT_TRUE(snapshot() == before);
    ASSERT_TRUE(quits_cleanly(t));
    // Once the program has ended, the command goes through the link.
    const Plain after = run_plain({E2E_VARNEL, "mount", "3"}, command_dir, {{"RA", ra}});
    EXPECT_EQ(WEXITSTATUS(after.status), 0) << after.err;
    EXPECT_TRUE(fs::is_symlink(linked.file("DISKS.DAT")));
  }
}

// Holds the lock a varnel takes on a BBS directory while it mounts or
// dismounts, in a child process of its own, until dropped.
class BbsHolder {
 public:
  explicit BbsHolder(const std::string& dir) {
    int ready[2];
    // Close-on-exec: the programs started meanwhile must not keep the
    // holder waiting.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release_[1]);
      const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char ignored;
      (void)!::read(release_[0], &ignored, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char ok = 'n';
    if (::read(ready[0], &ok, 1) != 1 || ok != 'y') throw std::runtime_error("no lock on " + dir);
    ::close(ready[0]);
  }
  ~BbsHolder() { drop(); }
  pid_t pid() const { return pid_; }
  void drop() {
    if (pid_ <= 0) return;
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int release_[2] = {-1, -1};
};

// Two catalogues over one BBS: while one varnel mounts or dismounts, a
// command from the other start directory ends at once with status 4 and
// names it, waits with --wait, and the screen says so in a message box.
TEST(VarnelScripting, TwoCataloguesOverOneBbsTakeTurns) {
  Bbs bbs;
  const std::vector<catalogue::DiskRecord> disks = {testing_support::SmallBbs::disks()[1]};
  testing_support::write_bytes(bbs.path("DISKS.DAT"), testing_support::concat(disks));
  testing_support::TempDir other;
  testing_support::write_bytes(other.file("DISKS.DAT"), testing_support::concat(disks));
  const std::string ra = bbs.files.system.path(), start = bbs.files.start.path();
  auto snapshot = [&] { return std::make_tuple(files_of(ra), files_of(start), files_of(other.path())); };
  const auto before = snapshot();
  const std::vector<std::pair<std::string, std::string>> env = {{"RA", ra}};

  BbsHolder holder(ra);
  const std::string in_use =
      "varnel: FGROUPS.RA and FILES.RA are in use by another varnel (process " + std::to_string(holder.pid()) + ")\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{E2E_VARNEL, "mount", "3"},
                                                                {E2E_VARNEL, "dismount", "3"},
                                                                {E2E_VARNEL, "mount", "3", "--wait", "0"}}) {
    SCOPED_TRACE(args[1] + " " + args.back());
    const Plain r = run_plain(args, other.path(), env);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, in_use);
  }
  EXPECT_TRUE(snapshot() == before);

  // F2 on the mount form: a message box, and no file changed.
  {
    PtyTerm t(program(bbs));
    ASSERT_TRUE(at_main_screen(t));
    t.send(keys::alt('d'));
    ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text(" Disk Selection ")) << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(t.wait_for_text("Drive:")) << t.dump();
    t.wait_stable();
    t.send(xterm::f(2));
    ASSERT_TRUE(t.wait_for_text("FGROUPS.RA and FILES.RA are in use by another varnel (process " +
                                std::to_string(holder.pid()) + ")"))
        << t.dump();
    t.send(keys::enter);
    ASSERT_TRUE(at_main_screen(t));
    ASSERT_TRUE(quits_cleanly(t));
  }
  EXPECT_TRUE(files_of(ra) == std::get<0>(before));

  // With --wait the command goes ahead once the other has let go.
  Plain waited;
  std::thread waiting([&] { waited = run_plain({E2E_VARNEL, "mount", "3", "--wait", "20"}, other.path(), env); });
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(files_of(ra) == std::get<0>(before)) << "the waiting command wrote while the BBS was held";
  holder.drop();
  waiting.join();
  ASSERT_TRUE(WIFEXITED(waited.status));
  EXPECT_EQ(WEXITSTATUS(waited.status), 0) << waited.err;
  EXPECT_EQ(bbs.read("FGROUPS.RA"), testing_support::after_writes(testing_support::SmallBbs::groups_before(),
                                                                  testing_support::BbsFile::groups,
                                                                  testing_support::mount_writes(3)));
}

// Bytes of a file at `offset`, `n` of them.
Bytes bytes_at(const std::string& path, std::size_t offset, std::size_t n) {
  Bytes b(n);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : ::pread(fd, b.data(), n, static_cast<off_t>(offset));
  if (fd >= 0) ::close(fd);
  b.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return b;
}

// An ending signal while `varnel mount` rewrites the areas takes effect
// once the mount is done and said: every area rewritten, then the program
// ends by the signal. Before anything changed (waiting for a lock) it ends
// at once and changes nothing.
TEST(VarnelScripting, AnEndingSignalWaitsForTheMountToFinish) {
  constexpr std::size_t areas = 150000;
  Bbs bbs;
  testing_support::write_bytes(bbs.path("DISKS.DAT"), testing_support::concat(std::vector<catalogue::DiskRecord>{
                                                          testing_support::SmallBbs::disks()[0]}));
  Bytes area_bytes;
  area_bytes.reserve(areas * bbs::AreaRecord::size);
  const Bytes one = testing_support::concat(std::vector<bbs::AreaRecord>{testing_support::make_area({"Area", 1})});
  for (std::size_t k = 0; k < areas; ++k) area_bytes.insert(area_bytes.end(), one.begin(), one.end());
  const std::string ra = bbs.files.system.path(), start = bbs.files.start.path();
  const std::string groups = bbs.path("FGROUPS.RA"), files = bbs.path("FILES.RA");
  const Bytes groups_before = bbs.read("FGROUPS.RA");
  const std::vector<std::pair<std::string, std::string>> env = {{"RA", ra}};
  const std::size_t last = (areas - 1) * bbs::AreaRecord::size;

  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    // Sent once the group record is new and the last area still old; a
    // pass too quick to be caught so is tried again.
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      testing_support::write_bytes(groups, groups_before);
      testing_support::write_bytes(files, area_bytes);
      const Bytes last_before = bytes_at(files, last, bbs::AreaRecord::size);
      const Started started = start_plain({E2E_VARNEL, "mount", "1", "--device", "77"}, start, env);
      const Bytes group_before = bytes_at(groups, 0, bbs::GroupRecord::size);
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (bytes_at(groups, 0, bbs::GroupRecord::size) == group_before && std::chrono::steady_clock::now() < until) {
      }
      ::kill(started.pid, sig);
      caught = bytes_at(files, last, bbs::AreaRecord::size) == last_before;
      const Plain r = finish_plain(started);
      ASSERT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig) << "wait status " << r.status << ": " << r.err;
      EXPECT_EQ(r.out, "mounted " + std::to_string(areas) + " area records, drive A, device 77: group 1 \"Alpha\"\n");
      const Bytes now = testing_support::read_bytes(files);
      ASSERT_EQ(now.size(), area_bytes.size());
      std::size_t rewritten = 0;
      for (std::size_t k = 0; k < areas; ++k)
        rewritten += bbs::AreaRecord(std::span<const std::uint8_t>(now).subspan(k * bbs::AreaRecord::size,
                                                                                bbs::AreaRecord::size))
                         .device() == 77;
      EXPECT_EQ(rewritten, areas);
    }
    EXPECT_TRUE(caught) << "no signal fell inside the pass";
  }

  // Waiting for the BBS lock, nothing has changed: the signal ends it at once.
  testing_support::write_bytes(groups, groups_before);
  const Bytes disks_before = bbs.read("DISKS.DAT");
  BbsHolder holder(ra);
  const Started waiting = start_plain({E2E_VARNEL, "mount", "1", "--wait", "20"}, start, env);
  std::this_thread::sleep_for(300ms);
  const auto sent = std::chrono::steady_clock::now();
  ::kill(waiting.pid, SIGTERM);
  const Plain r = finish_plain(waiting);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
  EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTERM) << r.status;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(bbs.read("FGROUPS.RA"), groups_before);
  EXPECT_EQ(bbs.read("DISKS.DAT"), disks_before);
}

}  // namespace
}  // namespace e2e::varnel
