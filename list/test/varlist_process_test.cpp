// SPDX-License-Identifier: MIT
// The built varlist, run as a process on fixture directories: its whole
// standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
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

// Exactly one of status and signal tells how the child ended: exit(2) gives status 2 and signal 0,
// while a kill by SIGPIPE gives status -1 and signal SIGPIPE.
struct Result {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

// The defaults describe a plain run: RA unset, a UTF-8 locale, no arguments, /dev/null as input
// and both outputs captured in files. An open stdout_fd wins over stdout_path, and close_stdout
// acts after either.
struct Launch {
  std::optional<std::string> ra;  // nullopt: RA unset
  std::string locale = "C.UTF-8";
  std::vector<std::string> args;
  std::string stdout_path;  // empty: captured
  // Giving a descriptor here also moves the child into a session of its own, see spawn().
  int stdin_fd = -1;        // -1: /dev/null
  int stdout_fd = -1;       // an open descriptor to use as it is
  bool close_stdout = false;
  bool sigpipe_ignored = false;  // as a parent may leave it, ignored and blocked
  rlim_t address_space = RLIM_INFINITY;  // the child's RLIMIT_AS
};

std::string slurp(const std::string& path) {
  if (!testing_support::file_exists(path)) return {};  // not created yet
  auto bytes = testing_support::read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Starts the program and returns its pid at once, so the caller must reap it with waitpid. The
// child never returns from here: it ends in execv or _exit, otherwise a second copy of the test
// run would go on.
pid_t spawn(const Launch& l, const std::string& out_path, const std::string& err_path) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int in = l.stdin_fd >= 0 ? l.stdin_fd : ::open("/dev/null", O_RDONLY);
  // With stdout_fd given, out_path is neither created nor truncated.
  int out = l.stdout_fd >= 0 ? l.stdout_fd : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
  // otherwise be flushed a second time.
  if (in < 0 || out < 0 || err < 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // This has to follow the dup2 calls, which would open descriptor 1 again.
  if (l.close_stdout) ::close(1);
  // An ignored signal and a blocked mask both survive execv, so the program really starts with
  // SIGPIPE in this state.
  if (l.sigpipe_ignored) {
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    ::sigprocmask(SIG_BLOCK, &s, nullptr);
  }
  // A freshly forked child leads no process group, so setsid can succeed. The descriptor passed in
  // is already open and does not become the controlling terminal of the new session.
  if (l.stdin_fd >= 0) ::setsid();  // lose the test's terminal
  // The limit is carried across execv and binds the program from its start. Soft and hard limit
  // are equal, so an unprivileged program cannot raise it again. Status 126 tells this failure
  // from the 127 of a failed open or exec.
  if (l.address_space != RLIM_INFINITY) {
    const rlimit limit{l.address_space, l.address_space};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  }
  // An RA inherited from the environment of the test run must not leak in, hence the explicit
  // unsetenv. LC_ALL is set because it overrides LANG and the other LC_ variables.
  if (l.ra)
    ::setenv("RA", l.ra->c_str(), 1);
  else
    ::unsetenv("RA");
  ::setenv("LC_ALL", l.locale.c_str(), 1);
  // execv takes pointers to non-const char but does not write through them. The strings belong to
  // l, which outlives the call.
  std::vector<char*> argv{const_cast<char*>(VARLIST_BINARY)};
  for (const auto& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  ::execv(VARLIST_BINARY, argv.data());
  ::_exit(127);
}

// Exit statuses lie in 0 to 255, so -1 cannot be mistaken for one.
int decode(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

// Runs the program to its end and collects what it left. Output goes to files and not to pipes, so
// waiting first and reading afterwards cannot deadlock, however much is written.
Result run(const Launch& l) {
  TempDir io;
  std::string out_path = l.stdout_path.empty() ? io.file("out") : l.stdout_path;
  pid_t pid = spawn(l, out_path, io.file("err"));
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  Result r;
  r.status = decode(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  // Output is read back only from the file chosen here. A caller's own path may be /dev/full,
  // which yields zero bytes without end when read.
  if (l.stdout_path.empty() && l.stdout_fd < 0) r.out = slurp(out_path);
  r.err = slurp(io.file("err"));
  return r;
}

// A fixture directory with the two files the program reads. A file exists only after its method
// was called, so a test can leave one out or write it under another name.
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

// Builds the expected line apart from the program: group_line(1, "One", 10) is "    1)  One",
// blanks up to 40 columns of name, four more blanks and "10". The padding counts bytes, so names
// must be ASCII here.
std::string group_line(unsigned n, const char* name, unsigned security) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%5u)  %-40s    %u\n", n, name, security);
  return buf;
}

// k is the position of the area in FILES.RA, counted from 1 over the whole file and not within its
// group. An area that is third in the file is printed as 3 even when it is the first one under its
// group.
std::string area_line(unsigned k, const char* name, unsigned g, unsigned a1 = 0, unsigned a2 = 0,
                      unsigned a3 = 0) {
  // A name of up to 40 characters and five numbers of at most ten digits each stay well under 128
  // bytes.
  char buf[128];
  std::snprintf(buf, sizeof buf, "   %5u)  %-40s    %5u %5u %5u %5u\n", k, name, g, a1, a2, a3);
  return buf;
}

// The default path is not empty because an area with an empty path is not listed. Pass "" to get
// such an area.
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
  // The record starts with an empty name, and length and characters are then set separately.
  // Characters count from 1, so field[0] goes to position 1.
  GroupRecord g = make_group("", security);
  g.set_name_length(length);
  for (std::size_t i = 0; i < field.size(); ++i) g.set_name_char(i + 1, static_cast<std::uint8_t>(field[i]));
  return g;
}
// The counterpart of raw_group for areas. It starts from area(), whose default path keeps the
// record visible in the listing.
AreaRecord raw_area(std::uint8_t length, const std::string& field, std::uint16_t group) {
  AreaRecord a = area("", group);
  a.set_name_length(length);
  for (std::size_t i = 0; i < field.size(); ++i) a.set_name_char(i + 1, static_cast<std::uint8_t>(field[i]));
  return a;
}

// expected is the whole standard output. Each case must also leave standard error empty and exit
// with 0.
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
      // An area's name goes as far as its length byte, on past the record's
      // 30 characters as the BBS's listings read it, to 40 at most.
      {"area names of 30, 31, 40 and 41 characters and a length byte of 200",
       {raw_group(200, std::string(40, 'G'), 0x4141)},
       {raw_area(30, std::string(30, 'a'), 1), raw_area(31, "CD Vol 1: Graphics and pictures", 1),
        raw_area(40, std::string(39, 'c') + "!", 1), raw_area(41, std::string(40, 'd') + "X", 1),
        raw_area(200, std::string(40, 'e') + "YZ", 1)},
       "    1)  " + std::string(40, 'G') + "    16705\n" + "       1)  " + std::string(30, 'a') +
           std::string(10, ' ') + "        1     0     0     0\n" +
           "       2)  CD Vol 1: Graphics and pictures" + std::string(9, ' ') + "        1     0     0     0\n" +
           "       3)  " + std::string(39, 'c') + "!        1     0     0     0\n" +
           "       4)  " + std::string(40, 'd') + "        1     0     0     0\n" +
           "       5)  " + std::string(40, 'e') + "        1     0     0     0\n"},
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
  // Ten bytes are less than a group record, so the listing must still show two groups.
  g.resize(g.size() + 10, 'Z');
  write_bytes(bbs.dir.file("FGROUPS.RA"), g);
  auto a = concat<AreaRecord>({area("First", 2)});
  a.resize(a.size() + 167, 1);  // one byte short of a second record of group 1
  write_bytes(bbs.dir.file("FILES.RA"), a);
  // "First" belongs to group 2, so the line of group 1 stands alone before it.
  const std::string expected = group_line(1, "One", 10) + group_line(2, "Two", 10) + area_line(1, "First", 2);
  Launch l;
  l.ra = bbs.dir.path();
  // --help is answered only as the sole argument. Among others it is ignored like them, and the
  // listing appears.
  l.args = {"--help", "-x", "whatever"};
  Result r = run(l);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
}

TEST(Varlist, FindsLowerCaseFileNames) {
  Bbs bbs;
  // The files are written directly because Bbs::groups and Bbs::areas use the upper-case names.
  // One name is all lower case and the other mixed.
  write_bytes(bbs.dir.file("fgroups.ra"), concat<GroupRecord>({make_group("Lower", 4)}));
  write_bytes(bbs.dir.file("Files.Ra"), concat<AreaRecord>({area("Found", 1)}));
  Result r = bbs.list();
  EXPECT_EQ(r.out, group_line(1, "Lower", 4) + area_line(1, "Found", 1));
  EXPECT_EQ(r.status, 0);
}

TEST(Varlist, WritesCodePage437NamesForTheLocale) {
  // Control bytes, a high letter, a shade, DEL and Esc.
  const std::string group_name = "\x01\x82\xB0\x7Fx\x1B";
  // The last byte is a line feed. Inside a name it must come out as a glyph or '?', not break the
  // line.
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

// Each case must print the message, exit with 1 and show no record, even where the other file is
// present and readable.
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
    // A read-only open of a directory succeeds on POSIX systems, so these cases need more than a
    // check of open's result. The file of that name must be marked as absent in the table, or
    // mkdir would find the name taken.
    if (c.directory_named) ::mkdir(bbs.dir.file(c.directory_named).c_str(), 0755);
    Launch l;
    l.ra = bbs.dir.path() + c.ra_suffix;
    Result r = run(l);
    // For the trailing slash, reported starts with "/" itself, so the expected path has two
    // slashes: the one from RA and the one the program puts before the file name.
    const std::string path = bbs.dir.path() + "/" + c.reported;
    EXPECT_EQ(r.out, "\n\nUnable to open " + path + "!\n");
    // Standard output is a file here: the same line goes to stderr too.
    EXPECT_EQ(r.err, "varlist: Unable to open " + path + "!\n");
    EXPECT_EQ(r.status, 1);
  }
}

// RA may hold escape sequences (a window title, a screen clear), a
// newline, a C1 control: the path in the message shows them as glyphs in a
// UTF-8 locale and as '?' in others, and keeps well-formed UTF-8 as it is.
TEST(Varlist, PathsInMessagesCarryNoControlByteToTheTerminal) {
  TempDir base;
  // The literal is split after \x9b because a hex escape takes all hex digits that follow and
  // would swallow "31". The directory is never created, so the open fails and the path is
  // reported.
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\nr\xc2\x9b" "31m caf\xc3\xa9 \xff";
  struct Case { const char* locale; const char* shown; };
  // The bytes C2 9B are well-formed UTF-8 for a C1 control, so they are not kept but shown as two
  // glyphs, one per byte. C3 A9 is a printable letter and stays. The lone FF is not UTF-8 and is
  // shown as U+00A0. In "C" each of these five bytes becomes one '?'.
  for (const Case& c : {Case{"C.UTF-8", "\u2190]0;owned\u2022\u2190[2J\u25D9r\u252C\u00A231m caf\u00E9 \u00A0"},
                        Case{"C", "?]0;owned??[2J?r??31m caf?? ?"}}) {
    SCOPED_TRACE(c.locale);
    Launch l;
    l.ra = base.path() + "/" + hostile;
    l.locale = c.locale;
    const Result r = run(l);
    EXPECT_EQ(r.status, 1);
    const std::string shown = base.path() + "/" + c.shown + "/FGROUPS.RA";
    EXPECT_EQ(r.out, "\n\nUnable to open " + shown + "!\n");
    // Standard output is a file here: the same line goes to stderr too.
    EXPECT_EQ(r.err, "varlist: Unable to open " + shown + "!\n");
    // The message's own line feeds are cut off first: two in front and one behind in standard
    // output, one behind in standard error. What is left must hold no control byte at all.
    for (const std::string& text : {r.out.substr(2, r.out.size() - 3), r.err.substr(0, r.err.size() - 1)})
      for (char ch : text)
        EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << "control byte " << int(ch);
  }
}

TEST(Varlist, WithoutRaLooksInTheRootDirectory) {
  // A real file there would be opened, and the expected failure would not occur.
  if (testing_support::file_exists("/FGROUPS.RA")) GTEST_SKIP() << "/FGROUPS.RA exists here";
  Launch l;
  Result r = run(l);
  EXPECT_EQ(r.out, "\n\nUnable to open /FGROUPS.RA!\n");
  EXPECT_EQ(r.status, 1);
}

// One group of many areas: far more than a pipe holds.
void big_listing(Bbs& bbs) {
  // Each area line is 79 bytes, so 3000 of them make 237000, against the usual 65536 bytes of a
  // Linux pipe. The program is therefore still writing when the reader closes its end.
  bbs.groups({make_group("One")});
  std::vector<AreaRecord> areas(3000, area("An area with a name of some length", 1));
  bbs.areas(areas);
}

// Uses spawn() and not run(), because the pipe has to be handled between the start of the child
// and the wait for it.
TEST(Varlist, AFailedWriteOfStandardOutputIsReportedAndAClosedPipeEndsItQuietly) {
  struct Case {
    const char* what;
    bool missing_file;  // the failure text instead of the listing
    enum Output { dev_full, closed, pipe_closed_before, pipe_closed_after_a_line } output;
    bool sigpipe_ignored;
    std::string err;  // after the failure line, when missing_file
    // status is compared only when signal is 0; the -1 in the other rows just fills the place.
    int status, signal;
  };
  const std::string full = "varlist: cannot write to standard output: No space left on device\n";
  // A listing that cannot be written gives status 2. When the open had already failed, status 1
  // stays, although the write error is reported as well.
  const Case cases[] = {
      {"listing to /dev/full", false, Case::dev_full, false, full, 2, 0},
      {"the failure text to /dev/full", true, Case::dev_full, false, full, 1, 0},
      {"standard output closed", false, Case::closed, false,
       "varlist: cannot write to standard output: Bad file descriptor\n", 2, 0},
      {"a pipe whose reader has gone", false, Case::pipe_closed_before, false, "", -1, SIGPIPE},
      {"varlist | head", false, Case::pipe_closed_after_a_line, false, "", -1, SIGPIPE},
      {"a closed pipe with SIGPIPE ignored and blocked", false, Case::pipe_closed_after_a_line, true, "", -1, SIGPIPE},
      {"the failure text to a closed pipe", true, Case::pipe_closed_before, false, "", -1, SIGPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    big_listing(bbs);
    Launch l;
    l.ra = bbs.dir.path() + (c.missing_file ? "/nowhere" : "");
    l.sigpipe_ignored = c.sigpipe_ignored;
    // -1 marks a pipe end that was not made, and the close below tests for it.
    int p[2] = {-1, -1};
    if (c.output == Case::dev_full) l.stdout_path = "/dev/full";
    if (c.output == Case::closed) l.close_stdout = true;
    if (c.output == Case::pipe_closed_before || c.output == Case::pipe_closed_after_a_line) {
      // Only the child's standard output stays open across the exec.
      ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
      // dup2 in spawn() gives descriptor 1 without the close-on-exec flag, while both original
      // ends vanish at the exec. If the child kept the read end, it would count as a reader itself
      // and never get SIGPIPE.
      l.stdout_fd = p[1];
    }
    // Closed before the child starts, so its very first write finds no reader.
    if (c.output == Case::pipe_closed_before) ::close(p[0]);
    TempDir io;
    const pid_t pid = spawn(l, l.stdout_path.empty() ? io.file("out") : l.stdout_path, io.file("err"));
    // The test must give up its copy of the write end, or the read below would wait forever if the
    // child died before finishing a line.
    if (p[1] >= 0) ::close(p[1]);
    if (c.output == Case::pipe_closed_after_a_line) {
      // As head does: read the first line, then close.
      std::string line;
      // Reading one byte at a time takes nothing beyond the first line feed from the pipe.
      char ch = 0;
      while (line.find('\n') == std::string::npos && ::read(p[0], &ch, 1) == 1) line.push_back(ch);
      EXPECT_EQ(line.substr(0, 10), "    1)  On");
      ::close(p[0]);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    const std::string err = slurp(io.file("err"));
    // The failure line is expected on standard error only where the program outlives its write to
    // standard output. SIGPIPE ends it before it says anything there.
    const std::string said = c.missing_file && c.signal == 0
                                 ? "varlist: Unable to open " + bbs.dir.path() + "/nowhere/FGROUPS.RA!\n" + c.err
                                 : c.err;
    EXPECT_EQ(err, said);
    // The row with SIGPIPE ignored and blocked also expects death by that signal, so the inherited
    // state must not turn it into an ordinary exit.
    if (c.signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(wstatus)) << "wait status " << wstatus;
      EXPECT_EQ(WTERMSIG(wstatus), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(wstatus)) << "wait status " << wstatus;
      EXPECT_EQ(WEXITSTATUS(wstatus), c.status);
    }
  }
}

// Memory that runs out is said, with status 4 and nothing listed, never an
// abort. The table of areas is sized from FILES.RA when it is opened, a
// quarter of the file: one of 2 GiB (sparse but for its first records)
// needs more than 200 MB of address space hold, which a small one does not.
TEST(Varlist, MemoryThatRunsOutIsSaidWithItsStatusAndNothingListed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime reserves far more address space than the limit leaves";
#endif
  struct Case {
    const char* what;
    // Two rows with the same limit: the small file shows that 200 MiB are enough for a normal run,
    // so the failure of the other comes from the size of the file.
    off_t area_file_size;  // 0: as written
    std::string out, err;
    int status;
  };
  // off_t{2} makes the shift happen in off_t; 2 << 30 does not fit a 32-bit int. The result is
  // 2147483648 bytes, and a quarter of that, 512 MiB, exceeds the limit.
  const Case cases[] = {
      {"a small FILES.RA", 0, group_line(1, "One", 10) + area_line(1, "Area", 1), "", 0},
      {"FILES.RA of 2 GiB", off_t{2} << 30, "", "varlist: out of memory\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.groups({make_group("One", 10)});
    bbs.areas({area("Area", 1)});
    if (c.area_file_size != 0) {
      // truncate extends the file with zero bytes that take up no disk blocks on file systems with
      // sparse files.
      ASSERT_EQ(::truncate(bbs.dir.file("FILES.RA").c_str(), c.area_file_size), 0);
    }
    Launch l;
    l.ra = bbs.dir.path();
    l.address_space = 200u << 20;
    const Result r = run(l);
    // An abort would show here as SIGABRT.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// Polls every 2 ms and gives up after about ten seconds with false. The condition is tested before
// the deadline, so it runs at least once, and not again after it has returned true. Callers rely
// on that, as their conditions read the terminal or reap the child.
bool wait_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What the program wrote to the terminal, line feeds as they were sent.
std::string drain(int master) {
  std::string out;
  pollfd p{master, POLLIN, 0};
  char buf[256];
  // A timeout of 0 takes what is there now and never blocks. The text may arrive in pieces, so
  // callers append the results of several calls.
  while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  // The terminal turns each line feed into "\r\n" on output. Erasing one byte at the match removes
  // the carriage return and keeps the line feed.
  for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
  return out;
}

TEST(Varlist, WaitsForOneUnechoedKeyOnlyWhenInputAndOutputAreTerminals) {
  struct Case {
    const char* what;
    bool in_terminal, out_terminal;
    // waits needs both ends to be terminals. to_stderr depends on the output alone: the message is
    // repeated on standard error when standard output is not a terminal.
    bool waits, to_stderr;
    int signal = 0;  // sent during the wait instead of a key
  };
  const Case cases[] = {
      {"both terminals", true, true, true, false},
      {"output to a file", true, false, false, true},
      {"input from /dev/null", false, true, false, false},
      {"SIGINT during the wait", true, true, true, false, SIGINT},
      {"SIGTERM during the wait", true, true, true, false, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int master = -1, slave = -1;
    // The test keeps its own slave descriptor open, so the terminal settings can still be read
    // after the child has ended.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TempDir bbs;
    Launch l;
    // The directory is empty, so opening FGROUPS.RA fails in all five cases.
    l.ra = bbs.path();
    if (c.in_terminal) l.stdin_fd = slave;
    if (c.out_terminal) l.stdout_fd = slave;
    TempDir io;
    const pid_t pid = spawn(l, io.file("out"), io.file("err"));
    const std::string message = "\n\nUnable to open " + bbs.path() + "/FGROUPS.RA!\n";
    std::string shown;
    // With ICANON off a key is delivered without Enter, and with ECHO off it is not shown.
    auto echo_off = [&] {
      termios t;
      return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) == 0 && (t.c_lflag & ICANON) == 0;
    };
    int wstatus = 0;
    pid_t done = 0;
    if (c.waits) {
      // The key or signal may go out only once the message is complete and echo is off. A key sent
      // earlier would be echoed and spoil the comparison of shown.
      EXPECT_TRUE(wait_until([&] {
        shown += drain(master);
        return shown == message && echo_off();
      }));
      // With WNOHANG, 0 means that the child is still running.
      EXPECT_EQ(::waitpid(pid, &wstatus, WNOHANG), 0) << "did not wait for a key";
      if (c.signal != 0) ::kill(pid, c.signal);
      else ASSERT_EQ(::write(master, "q", 1), 1);
    }
    // The condition reaps the child and keeps its pid in done, which stays 0 if the time runs out.
    EXPECT_TRUE(wait_until([&] { return (done = ::waitpid(pid, &wstatus, WNOHANG)) != 0; }));
    // A child that hangs is killed and reaped, so the test can go on to the next case.
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
    }
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == c.signal) << wstatus;
    } else {
      EXPECT_EQ(decode(wstatus), 1);
    }
    // Output after the key counts too: shown must still equal the message, which proves that "q"
    // was not echoed.
    shown += drain(master);
    EXPECT_EQ(c.out_terminal ? shown : slurp(io.file("out")), message);
    EXPECT_EQ(slurp(io.file("err")), c.to_stderr ? "varlist: Unable to open " + bbs.path() + "/FGROUPS.RA!\n" : "");
    termios after;
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    // Echo and line mode must be back on after a key and also after SIGINT or SIGTERM ended the
    // wait.
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    ::close(master);
    ::close(slave);
  }
}

TEST(Varlist, AnswersHelpAndVersionAloneAndListsNothing) {
  struct Case {
    std::vector<std::string> args;
    // False means that the arguments are ignored and the normal listing is expected.
    bool answered;
    std::string starts;
  };
  const Case cases[] = {
      {{"--help"}, true, "Usage: varlist [--help | -h | --version]\n"},
      {{"-h"}, true, "Usage: varlist [--help | -h | --version]\n"},
      {{"--version"}, true, "varlist " VARNEL_VERSION "\n"},
      {{"--help", "--version"}, false, ""},
      {{"--version", "x"}, false, ""},
      {{"-h", "x"}, false, ""},
      {{"--HELP"}, false, ""},
      {{"--help="}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Bbs bbs;
    bbs.groups({make_group("One", 3)});
    bbs.areas({area("Area", 1)});
    // Kept for the comparison below, which shows that answering left the file unchanged.
    const std::vector<std::uint8_t> groups = testing_support::read_bytes(bbs.dir.file("FGROUPS.RA"));
    Launch l;
    l.ra = bbs.dir.path();
    l.args = c.args;
    Result r = run(l);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (!c.answered) {
      EXPECT_EQ(r.out, group_line(1, "One", 3) + area_line(1, "Area", 1));
      continue;
    }
    EXPECT_EQ(r.out.substr(0, c.starts.size()), c.starts);
    // The version is exactly one line. The help text is checked by its first line, the words it
    // must mention and a limit of eight lines.
    if (c.args[0] == "--version") {
      EXPECT_EQ(r.out, c.starts);
    } else {
      for (const char* word : {"RA", "LANG", "LC_ALL", "FGROUPS.RA", "FILES.RA", "Exit status"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
      EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 8);
    }
    // Nothing was written: the files and the directory as they were.
    EXPECT_EQ(testing_support::read_bytes(bbs.dir.file("FGROUPS.RA")), groups);
    // The iterator skips "." and "..", so two entries are FGROUPS.RA and FILES.RA with nothing
    // added.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(bbs.dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);
  }
  // Without RA, or where nothing can be written.
  Launch unset;
  // RA stays unset here, and the answer must not depend on it.
  unset.args = {"--version"};
  EXPECT_EQ(run(unset).status, 0);
  Launch full;
  full.args = {"--help"};
  full.stdout_path = "/dev/full";
  Result r = run(full);
  // Help that cannot be written ends with 2, the same status as a listing that cannot be written.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "varlist: cannot write to standard output: No space left on device\n");
}

}  // namespace
