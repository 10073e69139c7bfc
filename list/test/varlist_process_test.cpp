// SPDX-License-Identifier: MIT
// The built varlist, run as a process on fixture directories: its whole
// standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "testing/fixtures.h"
#include "testing/temp_dir.h"

namespace {

using bbs::AreaRecord;
using bbs::GroupRecord;
using testing_support::AreaShape;
using testing_support::concat;
using testing_support::empty_group;
using testing_support::make_area;
using testing_support::make_group;
using testing_support::TempDir;
using testing_support::write_bytes;

struct Result {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out, err;
};

struct Launch {
  std::optional<std::string> ra;  // nullopt: RA unset
  std::string locale = "C.UTF-8";
  std::vector<std::string> args;
  std::string stdout_path;  // empty: captured
  int stdin_fd = -1;        // -1: /dev/null
  int stdout_fd = -1;       // an open descriptor to use as it is
};

std::string slurp(const std::string& path) {
  if (!testing_support::file_exists(path)) return {};  // not created yet
  auto bytes = testing_support::read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

pid_t spawn(const Launch& l, const std::string& out_path, const std::string& err_path) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int in = l.stdin_fd >= 0 ? l.stdin_fd : ::open("/dev/null", O_RDONLY);
  int out = l.stdout_fd >= 0 ? l.stdout_fd : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  if (l.stdin_fd >= 0) ::setsid();  // lose the test's terminal
  if (l.ra)
    ::setenv("RA", l.ra->c_str(), 1);
  else
    ::unsetenv("RA");
  ::setenv("LC_ALL", l.locale.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(VARLIST_BINARY)};
  for (const auto& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(VARLIST_BINARY, argv.data());
  ::_exit(127);
}

int decode(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

Result run(const Launch& l) {
  TempDir io;
  std::string out_path = l.stdout_path.empty() ? io.file("out") : l.stdout_path;
  pid_t pid = spawn(l, out_path, io.file("err"));
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  Result r;
  r.status = decode(wstatus);
  if (l.stdout_path.empty() && l.stdout_fd < 0) r.out = slurp(out_path);
  r.err = slurp(io.file("err"));
  return r;
}

struct Bbs {
  TempDir dir;
  void groups(const std::vector<GroupRecord>& g) { write_bytes(dir.file("FGROUPS.RA"), concat(g)); }
  void areas(const std::vector<AreaRecord>& a) { write_bytes(dir.file("FILES.RA"), concat(a)); }
  Result list(const std::string& locale = "C.UTF-8") {
    Launch l;
    l.ra = dir.path();
    l.locale = locale;
    return run(l);
  }
};

std::string group_line(unsigned n, const char* name, unsigned security) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%5u)  %-40s    %u\n", n, name, security);
  return buf;
}

std::string area_line(unsigned k, const char* name, unsigned g, unsigned a1 = 0, unsigned a2 = 0,
                      unsigned a3 = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "   %5u)  %-40s    %5u %5u %5u %5u\n", k, name, g, a1, a2, a3);
  return buf;
}

AreaRecord area(const char* name, std::uint16_t group, std::uint16_t a1 = 0, std::uint16_t a2 = 0,
                std::uint16_t a3 = 0, const char* path = "C:\\FILES") {
  AreaShape s;
  s.name = name;
  s.group = group;
  s.alt[0] = a1;
  s.alt[1] = a2;
  s.alt[2] = a3;
  s.path = path;
  return make_area(s);
}

// A record whose name field holds exactly `field` and whose length byte is
// `length`, whatever the two say about each other.
GroupRecord raw_group(std::uint8_t length, const std::string& field, std::uint16_t security = 10) {
  GroupRecord g = make_group("", security);
  g.set_name_length(length);
  for (std::size_t i = 0; i < field.size(); ++i) g.set_name_char(i + 1, static_cast<std::uint8_t>(field[i]));
  return g;
}
AreaRecord raw_area(std::uint8_t length, const std::string& field, std::uint16_t group) {
  AreaRecord a = area("", group);
  a.set_name_length(length);
  for (std::size_t i = 0; i < field.size(); ++i) a.set_name_char(i + 1, static_cast<std::uint8_t>(field[i]));
  return a;
}

struct ListingCase {
  const char* what;
  std::vector<GroupRecord> groups;
  std::vector<AreaRecord> areas;
  std::string expected;
};

TEST(Varlist, ListsGroupsAndTheirAreasAsTheFormatsSay) {
  const std::string forty(40, 'W');
  const std::vector<ListingCase> cases = {
      {"an empty group record counts but prints nothing",
       {make_group("General", 10), empty_group(), make_group("Third", 30)},
       {area("Uploads", 1), area("Of group two alone", 2), area("Of group three", 3)},
       group_line(1, "General", 10) + area_line(1, "Uploads", 1) + group_line(3, "Third", 30) +
           area_line(3, "Of group three", 3)},
      {"alt_groups: under each group, once when group and an entry agree, 0 matches none",
       {make_group("One", 1), make_group("Two", 2), make_group("Three", 3)},
       {area("Shared by 1 and 3", 1, 3), area("Two twice over", 2, 2, 0, 2), area("Only through alt", 0, 0, 1),
        area("All zero", 0)},
       group_line(1, "One", 1) + area_line(1, "Shared by 1 and 3", 1, 3) + area_line(3, "Only through alt", 0, 0, 1) +
           group_line(2, "Two", 2) + area_line(2, "Two twice over", 2, 2, 0, 2) + group_line(3, "Three", 3) +
           area_line(1, "Shared by 1 and 3", 1, 3)},
      {"an area with path length 0 is never printed",
       {make_group("One", 1)},
       {area("No path", 1, 0, 0, 0, ""), area("No path, every group", 1, 1, 1, 1, ""), area("With path", 1)},
       group_line(1, "One", 1) + area_line(3, "With path", 1)},
      {"an empty FGROUPS.RA lists nothing", {}, {area("Orphan", 1)}, ""},
      {"a named group without areas prints its line alone",
       {make_group("With", 5), make_group("Without", 6)},
       {area("Here", 1)},
       group_line(1, "With", 5) + area_line(1, "Here", 1) + group_line(2, "Without", 6)},
      {"a 40-character name fills its column exactly",
       {make_group(forty, 7)},
       {},
       "    1)  " + forty + "    7\n"},
      {"length bytes above the field are cut at 40 and 30",
       {raw_group(200, std::string(40, 'G'), 0x4141)},
       {raw_area(255, std::string(30, 'a'), 1)},
       "    1)  " + std::string(40, 'G') + "    16705\n" + "       1)  " + std::string(30, 'a') +
           std::string(10, ' ') + "        1     0     0     0\n"},
      {"a NUL ends a name",
       {raw_group(5, std::string("AB\0CD", 5), 3)},
       {raw_area(4, std::string("x\0yz", 4), 1)},
       group_line(1, "AB", 3) + area_line(1, "x", 1)},
      {"numbers use their whole 16-bit range",
       {make_group("Top", 65535)},
       {area("Wide", 1, 65535, 65534, 1)},
       group_line(1, "Top", 65535) + area_line(1, "Wide", 1, 65535, 65534, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.groups(c.groups);
    bbs.areas(c.areas);
    Result r = bbs.list();
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Varlist, IgnoresTrailingPiecesAndArguments) {
  Bbs bbs;
  auto g = concat<GroupRecord>({make_group("One"), make_group("Two")});
  g.resize(g.size() + 10, 'Z');
  write_bytes(bbs.dir.file("FGROUPS.RA"), g);
  auto a = concat<AreaRecord>({area("First", 2)});
  a.resize(a.size() + 167, 1);  // one byte short of a second record of group 1
  write_bytes(bbs.dir.file("FILES.RA"), a);
  const std::string expected = group_line(1, "One", 10) + group_line(2, "Two", 10) + area_line(1, "First", 2);
  Launch l;
  l.ra = bbs.dir.path();
  l.args = {"--help", "-x", "whatever"};
  Result r = run(l);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
}

TEST(Varlist, FindsLowerCaseFileNames) {
  Bbs bbs;
  write_bytes(bbs.dir.file("fgroups.ra"), concat<GroupRecord>({make_group("Lower", 4)}));
  write_bytes(bbs.dir.file("Files.Ra"), concat<AreaRecord>({area("Found", 1)}));
  Result r = bbs.list();
  EXPECT_EQ(r.out, group_line(1, "Lower", 4) + area_line(1, "Found", 1));
  EXPECT_EQ(r.status, 0);
}

TEST(Varlist, WritesCodePage437NamesForTheLocale) {
  // Control bytes, a high letter, a shade, DEL and Esc.
  const std::string group_name = "\x01\x82\xB0\x7Fx\x1B";
  const std::string area_name = "\xC9\xCD\xBB\x0A";
  struct LocaleCase {
    const char* locale;
    std::string group_text, area_text;
  };
  const LocaleCase cases[] = {
      {"C.UTF-8", "\u263A\u00E9\u2591\u2302x\u2190", "\u2554\u2550\u2557\u25D9"},
      {"C", "????x?", "????"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    Bbs bbs;
    bbs.groups({raw_group(6, group_name, 9)});
    bbs.areas({raw_area(4, area_name, 1)});
    Result r = bbs.list(c.locale);
    // Padding counts characters: 40 - 6 and 40 - 4 blanks.
    EXPECT_EQ(r.out, "    1)  " + c.group_text + std::string(34, ' ') + "    9\n" + "       1)  " + c.area_text +
                         std::string(36, ' ') + "        1     0     0     0\n");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Varlist, ReportsAFileThatCannotBeOpenedAndListsNothing) {
  struct FailureCase {
    const char* what;
    bool groups, areas;           // which files exist
    const char* directory_named;  // a directory in place of this file
    const char* ra_suffix;        // appended to RA
    const char* reported;         // file named in the message
  };
  const FailureCase cases[] = {
      {"FGROUPS.RA missing", false, true, nullptr, "", "FGROUPS.RA"},
      {"FILES.RA missing", true, false, nullptr, "", "FILES.RA"},
      {"both missing: the first open fails", false, false, nullptr, "", "FGROUPS.RA"},
      {"a directory as FGROUPS.RA", false, true, "FGROUPS.RA", "", "FGROUPS.RA"},
      {"a directory as FILES.RA", true, false, "FILES.RA", "", "FILES.RA"},
      {"RA with a trailing slash keeps it", false, true, nullptr, "/", "/FGROUPS.RA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    if (c.groups) bbs.groups({make_group("Never shown")});
    if (c.areas) bbs.areas({area("Never shown", 1)});
    if (c.directory_named) ::mkdir(bbs.dir.file(c.directory_named).c_str(), 0755);
    Launch l;
    l.ra = bbs.dir.path() + c.ra_suffix;
    Result r = run(l);
    EXPECT_EQ(r.out, "\n\nUnable to open " + bbs.dir.path() + "/" + c.reported + "!\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

// RA may hold escape sequences (a window title, a screen clear), a
// newline, a C1 control: the path in the message shows them as glyphs in a
// UTF-8 locale and as '?' in others, and keeps well-formed UTF-8 as it is.
TEST(Varlist, PathsInMessagesCarryNoControlByteToTheTerminal) {
  TempDir base;
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\nr\xc2\x9b" "31m caf\xc3\xa9 \xff";
  struct Case { const char* locale; const char* shown; };
  for (const Case& c : {Case{"C.UTF-8", "\u2190]0;owned\u2022\u2190[2J\u25D9r\u252C\u00A231m caf\u00E9 \u00A0"},
                        Case{"C", "?]0;owned??[2J?r??31m caf?? ?"}}) {
    SCOPED_TRACE(c.locale);
    Launch l;
    l.ra = base.path() + "/" + hostile;
    l.locale = c.locale;
    const Result r = run(l);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n\nUnable to open " + base.path() + "/" + c.shown + "/FGROUPS.RA!\n");
    const std::string inner = r.out.substr(2, r.out.size() - 3);
    for (char ch : inner) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << "control byte " << int(ch);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Varlist, WithoutRaLooksInTheRootDirectory) {
  if (testing_support::file_exists("/FGROUPS.RA")) GTEST_SKIP() << "/FGROUPS.RA exists here";
  Launch l;
  Result r = run(l);
  EXPECT_EQ(r.out, "\n\nUnable to open /FGROUPS.RA!\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Varlist, AFailedWriteOfStandardOutputIsReported) {
  Bbs bbs;
  bbs.groups({make_group("One")});
  bbs.areas({area("Area", 1)});
  {
    SCOPED_TRACE("listing to /dev/full");
    Launch l;
    l.ra = bbs.dir.path();
    l.stdout_path = "/dev/full";
    Result r = run(l);
    EXPECT_EQ(r.err, "varlist: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(r.status, 2);
  }
  {
    SCOPED_TRACE("the failure message to /dev/full");
    Launch l;
    l.ra = bbs.dir.path() + "/nowhere";
    l.stdout_path = "/dev/full";
    Result r = run(l);
    EXPECT_EQ(r.err, "varlist: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
  }
  {
    SCOPED_TRACE("listing to a pipe whose reader has gone");
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    Launch l;
    l.ra = bbs.dir.path();
    l.stdout_fd = p[1];
    Result r = run(l);
    ::close(p[1]);
    EXPECT_EQ(r.err, "varlist: cannot write to standard output: Broken pipe\n");
    EXPECT_EQ(r.status, 2);  // not killed by SIGPIPE
  }
}

bool wait_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(Varlist, OnATerminalWaitsForOneUnechoedKeyAndRestoresTheTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  TempDir bbs;
  Launch l;
  l.ra = bbs.path();
  l.stdin_fd = slave;
  TempDir io;
  pid_t pid = spawn(l, io.file("out"), io.file("err"));
  const std::string message = "\n\nUnable to open " + bbs.path() + "/FGROUPS.RA!\n";
  auto echo_off = [&] {
    termios t;
    return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) == 0 && (t.c_lflag & ICANON) == 0;
  };
  EXPECT_TRUE(wait_until([&] { return slurp(io.file("out")) == message && echo_off(); }));
  int wstatus = 0;
  EXPECT_EQ(::waitpid(pid, &wstatus, WNOHANG), 0) << "did not wait for a key";
  ASSERT_EQ(::write(master, "q", 1), 1);
  pid_t done = 0;
  EXPECT_TRUE(wait_until([&] { return (done = ::waitpid(pid, &wstatus, WNOHANG)) != 0; }));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
  }
  EXPECT_EQ(decode(wstatus), 1);
  termios after;
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  ::close(master);
  ::close(slave);
}

}  // namespace
