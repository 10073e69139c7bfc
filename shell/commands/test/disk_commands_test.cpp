// SPDX-License-Identifier: MIT
// The commands for scripts, run in-process on small BBS directories.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bbs/file_io.h"
#include "catalogue/disk_record.h"
#include "shell/commands/disk_commands.h"
#include "shell/commands/record_changes.h"
#include "testing/fixtures.h"
#include "testing/random_bbs.h"
#include "testing/temp_dir.h"

namespace shell {
namespace {

using catalogue::DiskRecord;
using testing_support::concat;
using testing_support::make_area;
using testing_support::make_group;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
using Bytes = std::vector<std::uint8_t>;

// Checks the commands by laying out DISKS.DAT, FGROUPS.RA and FILES.RA in a temporary directory,
// calling run_disk_command through run, and comparing the status, both outputs and the files.
// Where nothing may be written, snapshot compares whole directories with their times; where files
// are changed and put back, three compares bytes alone. The last test reads a dry run's text back
// into field changes and holds it against those that changed_fields finds after the real command.
// Many expected texts are built on the numbers and names in Bbs, so a change there reaches many
// tests.
DiskRecord disk_of(std::uint16_t n, std::uint8_t drive, std::uint8_t device, std::uint16_t base) {
  DiskRecord d;
  d.set_group_number(n);
  d.set_drive_byte(drive);
  d.set_device(device);
  for (const catalogue::Slot s : catalogue::all_slots) {
    // The slot's index goes into its values, so that a value taken from the wrong slot shows. With
    // base 300, slot 0 has security 300 and slot 1 has 301.
    const auto k = static_cast<std::uint8_t>(s.index());
    d.set_security(s, static_cast<std::uint16_t>(base + k));
    d.set_flags(s, {k, static_cast<std::uint8_t>(n), 0x10, 0x80});
    d.set_aux_flags(s, {1, 2, 3, k});
  }
  // With all three choices at yes, a mount or a dismount has names, security and flags to change.
  d.set_change_names(catalogue::choice_yes);
  d.set_change_security(catalogue::choice_yes);
  d.set_change_flags(catalogue::choice_yes);
  return d;
}

// RA and the start directory in one place: groups 1 "Utilities", 2 empty,
// 3 "Shareware CD-ROM Volume 1", 4 "Games"; disks 3 and 4.
struct Bbs {
  TempDir dir;
  // A group's number is its place counted from 1, so the empty record has to stay second for the
  // others to keep their numbers.
  std::vector<bbs::GroupRecord> groups{
      make_group("Utilities", 10, {1, 2, 3, 4}, {5, 6, 7, 8}, 0x40), testing_support::empty_group(0x60),
      make_group("Shareware CD-ROM Volume 1", 20, {1, 0, 0, 0x80}, {0x11, 0x22, 0x33, 0x44}, 0x70),
      make_group("Games", 30, {0xFF, 0, 0x0F, 0xF0}, {0, 0, 0, 0}, 0x90)};
  // The number after the name is the group, the three in braces are the alternative groups. Group
  // 3 thus reaches areas 2 and 3, the latter through an alternative group, and group 4 reaches
  // areas 3 and 4. This is where the "2 area records" in the expected texts come from.
  std::vector<bbs::AreaRecord> areas{make_area({"Uploads", 1, {0, 0, 0}, "C:\\UP", 0x11}),
                                     make_area({"CD Vol 1: Archivers", 3, {0, 0, 0}, "E:\\ARC", 0x22}),
                                     make_area({"Adventure", 4, {0, 3, 0}, "C:\\ADV", 0x44}),
                                     make_area({"Arcade", 4, {0, 0, 0}, "C:\\ARC", 0x66})};
  // disks[0] belongs to group 3 and disks[1] to group 4, which has a blank drive.
  std::vector<DiskRecord> disks{disk_of(3, 'B', 2, 300), disk_of(4, ' ', 0, 400)};

  // The files exist as soon as the object does. A test that changes the vectors afterwards must
  // call write again, or the command sees the old files.
  Bbs() { write(); }
  void write() const {
    write_bytes(path("FGROUPS.RA"), concat(groups));
    write_bytes(path("FILES.RA"), concat(areas));
    write_bytes(path("DISKS.DAT"), concat(disks));
  }
  std::string path(const std::string& name) const { return dir.file(name); }
};

struct Result {
  // None of the exit statuses, so a result that was never filled in does not pass for one.
  int status = -1;
  std::string out, err;
};

// Closes the file, which also deletes it, so it can be called once for each file. The rewind is
// needed because the command's writes left the position at the end.
std::string drain(std::FILE* f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

Result run(const std::string& dir, const std::vector<std::string>& args, bool utf8 = true, TakeLock lock = {},
           const std::optional<std::string>& system_dir = std::nullopt) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CommandContext ctx;
  ctx.start_dir = dir;
  ctx.system_dir = system_dir ? *system_dir : dir;
  ctx.out_fd = fileno(out);
  ctx.err_fd = fileno(err);
  ctx.utf8 = [utf8] { return utf8; };
  ctx.take_lock = std::move(lock);
  Result r;
  r.status = run_disk_command(args, ctx);
  r.out = drain(out);
  r.err = drain(err);
  return r;
}

// Every entry of a directory with its bytes and modification time.
struct Entry {
  Bytes bytes;
  std::int64_t mtime_ns = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;
// Keyed by name, so a file added or removed makes two snapshots differ as much as a changed one.
// Subdirectories are not entered.
Snapshot snapshot(const std::string& dir) {
  Snapshot s;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    Entry entry;
    // Whole nanoseconds, so that a rewrite with the same bytes still shows: 2 s and 5 ns become
    // 2000000005.
    entry.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Other entries, such as a directory put in a file's place, keep empty bytes and are compared
    // by name and time.
    if (e.is_regular_file()) entry.bytes = read_bytes(e.path().string());
    s[e.path().filename().string()] = entry;
  }
  return s;
}

// ------------------------------------------------------------ disks

TEST(DiskCommandsList, OneLinePerDiskWithTheStateTheGroupRecordCarries) {
  Bbs b;
  // Group 1 mounted by hand, group 4 dismounted; 3 never either.
  b.groups[0] = make_group("Utilities" + std::string(21, ' '), 10);
  // The state is read from the name. Five letters, 15 blanks and the ten characters of the mark
  // fill 30 places and mean offline; a name padded to 30 without the mark means online; an
  // unpadded one, as group 3 has, gives "-".
  b.groups[3] = make_group("Games" + std::string(15, ' ') + " (Offline)", 30);
  // Goes to the front because the list is expected in the order 1, 3, 4.
  b.disks.insert(b.disks.begin(), disk_of(1, 'd', 12, 100));
  b.write();
  const Result r = run(b.dir.path(), {"disks"});
  EXPECT_EQ(r.status, exit_done) << r.err;
  EXPECT_EQ(r.err, "");
  // The 'd' stored is shown as the form shows it.
  EXPECT_EQ(r.out,
            "1\tUtilities\tD\t12\tonline\n"
            "3\tShareware CD-ROM Volume 1\tB\t2\t-\n"
            "4\tGames\t-\t0\toffline\n");
}

// No disk marked (no DISKS.DAT, or one that marks none): said on standard
// error, nothing on standard output, and no failure.
TEST(DiskCommandsList, NoDiskMarkedIsSaidOnStandardErrorWithStatus0) {
  for (const bool file : {false, true}) {
    SCOPED_TRACE(file ? "an empty DISKS.DAT" : "no DISKS.DAT");
    Bbs b;
    b.disks.clear();
    b.write();
    if (!file) std::filesystem::remove(b.path("DISKS.DAT"));
    const Result r = run(b.dir.path(), {"disks"});
    EXPECT_EQ(r.status, exit_done);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "varnel: no group is marked as a disk\n");
  }
}

TEST(DiskCommandsList, NamesAndDrivesReachTheTerminalFiltered) {
  Bbs b;
  // Holds an escape, a bell and byte 0x84. In UTF-8 they come out as the glyphs for a left arrow,
  // a bullet and an a with diaeresis, in ASCII as three question marks.
  b.groups[2] = make_group("CD \x1b]0;owned\x07 \x84", 20);
  b.write();
  const Result utf8 = run(b.dir.path(), {"disks"}, true);
  EXPECT_EQ(utf8.out.substr(0, utf8.out.find('\n')), "3\tCD \xE2\x86\x90]0;owned\xE2\x80\xA2 \xC3\xA4\tB\t2\t-");
  const Result ascii = run(b.dir.path(), {"disks"}, false);
  EXPECT_EQ(ascii.out.substr(0, ascii.out.find('\n')), "3\tCD ?]0;owned? ?\tB\t2\t-");
}

// ------------------------------------------------------------ mount, dismount

TEST(DiskCommandsMount, DoesWhatTheAcceptedFormDoesAndSaysSo) {
  Bbs b;
  const Result r = run(b.dir.path(), {"mount", "shareware cd-rom volume 1", "--drive", "e", "--device=17"});
  EXPECT_EQ(r.status, exit_done) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "mounted 2 area records, drive E, device 17: group 3 \"Shareware CD-ROM Vol\"\n");
  DiskRecord d3 = b.disks[0];
  d3.set_drive_byte('E');
  d3.set_device(17);
  EXPECT_EQ(read_bytes(b.path("DISKS.DAT")), concat(std::vector<DiskRecord>{d3, b.disks[1]}));
  const bbs::GroupRecord g3(std::span<const std::uint8_t>(read_bytes(b.path("FGROUPS.RA"))).subspan(2 * 153, 153));
  EXPECT_EQ(g3.name(), "Shareware CD-ROM Vol          ");
  EXPECT_EQ(g3.security(), 300);
  const bbs::AreaRecord a2(std::span<const std::uint8_t>(read_bytes(b.path("FILES.RA"))).subspan(168, 168));
  EXPECT_EQ(a2.drive(), 'E');
  EXPECT_EQ(a2.device(), 17);

  // The group is found by its name without the mark it now carries.
  const Result off = run(b.dir.path(), {"dismount", "SHAREWARE CD-ROM VOL"});
  EXPECT_EQ(off.status, exit_done) << off.err;
  EXPECT_EQ(off.out, "dismounted 2 area records: group 3 \"Shareware CD-ROM Vol\"\n");
  EXPECT_EQ(run(b.dir.path(), {"disks"}).out,
            "3\tShareware CD-ROM Vol\tE\t17\toffline\n4\tGames\t-\t0\t-\n");
  EXPECT_EQ(run(b.dir.path(), {"mount", "Shareware CD-ROM Vol (Offline)"}).status, exit_done);
}

// A lower-case drive left in DISKS.DAT (by another tool or an older
// version) goes out as the form shows it: upper case, in the areas' paths,
// in DISKS.DAT and in what the commands print.
TEST(DiskCommandsMount, AStoredLowerCaseDriveIsUpperCaseEverywhere) {
  Bbs b;
  b.disks[0].set_drive_byte('r');
  b.write();
  const Result r = run(b.dir.path(), {"mount", "3"});
  EXPECT_EQ(r.status, exit_done) << r.err;
  EXPECT_EQ(r.out, "mounted 2 area records, drive R, device 2: group 3 \"Shareware CD-ROM Vol\"\n");
  const Bytes areas = read_bytes(b.path("FILES.RA"));
  for (const std::size_t k : {1u, 2u}) {
    const bbs::AreaRecord a(std::span<const std::uint8_t>(areas).subspan(k * 168, 168));
    EXPECT_EQ(a.drive(), 'R') << "area " << k + 1;
  }
  DiskRecord d3 = b.disks[0];
  d3.set_drive_byte('R');
  EXPECT_EQ(read_bytes(b.path("DISKS.DAT")), concat(std::vector<DiskRecord>{d3, b.disks[1]}));
  EXPECT_EQ(run(b.dir.path(), {"disks"}).out, "3\tShareware CD-ROM Vol\tR\t2\tonline\n4\tGames\t-\t0\t-\n");
}

// ------------------------------------------------------------ errors

struct ErrorCase {
  std::string what;
  std::vector<std::string> args;
  // Null where the BBS is used as it stands. It runs before the snapshot, so its own changes do
  // not count as the command's.
  std::function<void(Bbs&)> setup;
  int status;
  std::string message;  // the first line on stderr
};

TEST(DiskCommandsHelp, HelpAndVersionAloneAnswerOnStandardOutputAndWriteNothing) {
  struct Case { std::vector<std::string> args; std::string starts; };
  const std::string usage = "Usage: varnel                    the full-screen program\n";
  for (const Case& c : {Case{{"--help"}, usage}, Case{{"-h"}, usage}, Case{{"--version"}, "varnel " VARNEL_VERSION "\n"}}) {
    SCOPED_TRACE(c.args[0]);
    Bbs b;
    const Snapshot before = snapshot(b.dir.path());
    const Result r = run(b.dir.path(), c.args);
    EXPECT_EQ(r.status, exit_done);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, c.starts.size()), c.starts);
    // The version is the whole output, while the help is checked by its first line and by the
    // words it has to mention.
    if (c.args[0] == "--version") {
      EXPECT_EQ(r.out, c.starts);
    } else {
      for (const char* word : {"RA", "VMOUSE", "VPALETTE", "COMSPEC", "SHELL", "NO_COLOR", "ESCDELAY", "TERM",
                               "LANG", "DISKS.DAT", "Exit status"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
    EXPECT_TRUE(snapshot(b.dir.path()) == before);
  }
}

// --help, -h and --version each stand alone: anything beside them, before
// or after, is a usage error, and nothing is answered or written.
TEST(DiskCommandsHelp, AnythingBesideHelpOrVersionIsAUsageError) {
  struct Case { std::vector<std::string> args; std::string message; };
  // The wording depends on the place: as the first argument the option "takes no arguments", after
  // another one it "goes alone". With two of them, as in "-h --version", the first is named.
  for (const Case& c : {Case{{"--version", "x"}, "varnel: --version takes no arguments\n"},
                        Case{{"--help", "extra"}, "varnel: --help takes no arguments\n"},
                        Case{{"-h", "--version"}, "varnel: -h takes no arguments\n"},
                        Case{{"disks", "--help"}, "varnel: --help goes alone: varnel --help\n"},
                        Case{{"mount", "3", "-h"}, "varnel: -h goes alone: varnel -h\n"},
                        Case{{"dismount", "--version", "3"}, "varnel: --version goes alone: varnel --version\n"}}) {
    // Relies on each case having at least two arguments.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Bbs b;
    const Snapshot before = snapshot(b.dir.path());
    const Result r = run(b.dir.path(), c.args);
    EXPECT_EQ(r.status, exit_usage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + "Try 'varnel --help'.\n");
    EXPECT_TRUE(snapshot(b.dir.path()) == before);
  }
}

TEST(DiskCommandsErrors, EachGivesItsStatusAndMessageAndWritesNothing) {
  const auto remove = [](const char* name) { return [=](Bbs& b) { std::filesystem::remove(b.path(name)); }; };
  const auto dir_for = [](const char* name) {
    return [=](Bbs& b) {
      std::filesystem::remove(b.path(name));
      std::filesystem::create_directory(b.path(name));
    };
  };
  const std::vector<ErrorCase> cases = {
      {"unknown command", {"frob"}, nullptr, exit_usage, "varnel: unknown command 'frob'"},
      {"unknown option", {"--frob"}, nullptr, exit_usage, "varnel: unknown option '--frob'"},
      {"option of another command", {"dismount", "3", "--drive", "E"}, nullptr, exit_usage,
       "varnel: unknown option '--drive' for dismount"},
      {"no disk", {"mount"}, nullptr, exit_usage, "varnel: mount needs a disk: a group number or a group's name"},
      {"two disks", {"mount", "3", "4"}, nullptr, exit_usage, "varnel: unexpected argument '4'"},
      {"arguments to disks", {"disks", "3"}, nullptr, exit_usage, "varnel: unexpected argument '3'"},
      {"a disk for follow", {"follow", "3"}, nullptr, exit_usage, "varnel: unexpected argument '3'"},
      {"--wait for follow", {"follow", "--wait", "5"}, nullptr, exit_usage, "varnel: unknown option '--wait' for follow"},
      {"--once for mount", {"mount", "3", "--once"}, nullptr, exit_usage, "varnel: unknown option '--once' for mount"},
      {"--check with --dry-run", {"follow", "--check", "--dry-run"}, nullptr, exit_usage,
       "varnel: --check and --dry-run go apart: --check already changes nothing"},
      {"a value for --once", {"follow", "--once=2"}, nullptr, exit_usage, "varnel: --once takes no value"},
      {"follow without a media file", {"follow", "--once"}, nullptr, exit_open_failed, "varnel: no media file: "},
      {"no such group number", {"mount", "9"}, nullptr, exit_usage, "varnel: no group 9"},
      {"an empty record", {"mount", "2"}, nullptr, exit_usage, "varnel: no group 2"},
      {"no such name", {"dismount", "Arcade"}, nullptr, exit_usage, "varnel: no group named 'Arcade'"},
      {"a group that is not a disk", {"mount", "utilities"}, nullptr, exit_usage,
       "varnel: group 1 \"Utilities\" is not a disk"},
      {"a name of two groups",
       {"mount", "games"},
       [](Bbs& b) {
         b.groups[0] = make_group("GAMES" + std::string(15, ' ') + " (Offline)");
         b.write();
       },
       exit_usage, "varnel: 'games' names several groups (1, 4): give the group number"},
      {"a drive of two letters", {"mount", "3", "--drive", "EF"}, nullptr, exit_usage,
       "varnel: --drive takes one letter or a blank, not 'EF'"},
      {"a drive that is a digit", {"mount", "3", "--drive=1"}, nullptr, exit_usage,
       "varnel: --drive takes one letter or a blank, not '1'"},
      {"a device above 255", {"mount", "3", "--device", "256"}, nullptr, exit_usage,
       "varnel: --device takes a number from 0 to 255, not '256'"},
      {"a device that is no number", {"mount", "3", "--device", "-1"}, nullptr, exit_usage,
       "varnel: --device takes a number from 0 to 255, not '-1'"},
      {"a value missing", {"mount", "3", "--device"}, nullptr, exit_usage, "varnel: --device needs a value"},
      {"a bad wait", {"dismount", "3", "--wait", "soon"}, nullptr, exit_usage,
       "varnel: --wait takes a number of seconds up to 86400, not 'soon'"},
      {"a control byte in an argument", {"mount", "x\x1b[2J"}, nullptr, exit_usage,
       "varnel: no group named 'x?[2J'"},
      {"FGROUPS.RA missing", {"mount", "3"}, remove("FGROUPS.RA"), exit_open_failed, "varnel: Unable to open "},
      {"FILES.RA missing", {"mount", "3"}, remove("FILES.RA"), exit_open_failed, "varnel: Unable to open "},
      {"FILES.RA a directory", {"dismount", "3", "--dry-run"}, dir_for("FILES.RA"), exit_open_failed,
       "varnel: Unable to open "},
      {"DISKS.DAT a directory", {"disks"}, dir_for("DISKS.DAT"), exit_open_failed, "varnel: Unable to open "},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs b;
    if (c.setup) c.setup(b);
    const Snapshot before = snapshot(b.dir.path());
    const Result r = run(b.dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first.substr(0, c.message.size()), c.message) << r.err;
    if (c.status == exit_usage) {
      EXPECT_NE(r.err.find("Try 'varnel --help'."), std::string::npos);
    }
    EXPECT_TRUE(snapshot(b.dir.path()) == before);
  }
}

// RA unset (the empty system directory): the files are looked for at the
// root, and when they are not there the message says what is wrong.
TEST(DiskCommandsErrors, RaUnsetIsSaidAsSuch) {
  if (std::filesystem::exists("/FGROUPS.RA")) GTEST_SKIP() << "this machine has a /FGROUPS.RA";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"disks"}, {"mount", "3"}, {"dismount", "4", "--dry-run"}}) {
    SCOPED_TRACE(args[0]);
    Bbs b;
    const Snapshot before = snapshot(b.dir.path());
    const Result r = run(b.dir.path(), args, true, {}, "");
    EXPECT_EQ(r.status, exit_open_failed);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "varnel: RA is not set: it should name the directory of FGROUPS.RA and FILES.RA\n");
    EXPECT_TRUE(snapshot(b.dir.path()) == before);
  }
}

TEST(DiskCommandsErrors, AFailedReadSaysSoWithStatus3) {
  Bbs b;
  const Snapshot before = snapshot(b.dir.path());
  bbs::FaultPlan plan;
  // The very first read fails. As the message must name FGROUPS.RA, the test also fixes that this
  // file is read before the others.
  plan.fail_at = 1;
  plan.only = bbs::FileOp::read;
  bbs::arm_faults(plan);
  const Result r = run(b.dir.path(), {"mount", "3"});
  // Disarmed before the checks, so that the plan applies to this one run.
  bbs::disarm_faults();
  EXPECT_EQ(r.status, exit_io_failed);
  EXPECT_EQ(r.err.rfind("varnel: Unable to read " + b.path("FGROUPS.RA"), 0), 0u) << r.err;
  EXPECT_TRUE(snapshot(b.dir.path()) == before);
}

// The three files are the state to compare: DISKS.DAT, FGROUPS.RA, FILES.RA.
std::vector<Bytes> three(const Bbs& b) {
  // Bytes alone, without times or the journal: a file rewritten with its old contents counts as
  // unchanged.
  return {read_bytes(b.path("DISKS.DAT")), read_bytes(b.path("FGROUPS.RA")), read_bytes(b.path("FILES.RA"))};
}

TEST(DiskCommandsErrors, AFailedWriteOfAnAreaLeavesAllThreeFilesAsTheyWere) {
  Bbs b;
  const auto before = three(b);
  bbs::FaultPlan plan;
  // The journal and FGROUPS.RA go out (DISKS.DAT stays the same), then the
  // area's write fails.
  plan.fail_at = 3;
  plan.only = bbs::FileOp::write;
  bbs::arm_faults(plan);
  const Result r = run(b.dir.path(), {"mount", "3"});
  bbs::disarm_faults();
  EXPECT_EQ(r.status, exit_io_failed);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "varnel: Unable to write " + b.path("FILES.RA") + ": " + bbs::describe_errno(EIO) +
                       "\nvarnel: FGROUPS.RA, FILES.RA and DISKS.DAT were left as they were\n"
                       "varnel: mount of group 3 \"Shareware CD-ROM Vol\" (drive B, device 2) did not finish\n");
  EXPECT_EQ(three(b), before);
}

TEST(DiskCommandsUndo, PutsBackTheLastMountOrDismountOnceAndSaysSo) {
  struct Case { std::vector<std::string> args; std::string what; };
  for (const Case& c : {Case{{"mount", "3", "--drive", "Q", "--device", "9"},
                             "the mount of Shareware CD-ROM Volume 1 (Q:, device 9)"},
                        Case{{"dismount", "4"}, "the dismount of Games"}}) {
    SCOPED_TRACE(c.what);
    Bbs b;
    const auto before = three(b);
    ASSERT_EQ(run(b.dir.path(), c.args).status, exit_done);
    const auto after = three(b);
    ASSERT_NE(after, before);
    const Result dry = run(b.dir.path(), {"undo", "--dry-run"});
    EXPECT_EQ(dry.status, exit_done) << dry.err;
    // Every record and field it would write, then what it comes to.
    EXPECT_NE(dry.out.find("FGROUPS.RA record"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("\ndry run, nothing written: undo would put back DISKS.DAT, FGROUPS.RA record"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(three(b), after);
    const Result u = run(b.dir.path(), {"undo"});
    EXPECT_EQ(u.status, exit_done) << u.err;
    EXPECT_EQ(u.err, "");
    EXPECT_NE(u.out.find("undid " + c.what), std::string::npos) << u.out;
    EXPECT_EQ(three(b), before);
    const Result again = run(b.dir.path(), {"undo"});
    EXPECT_EQ(again.status, exit_open_failed);
    EXPECT_EQ(again.err, "varnel: nothing to undo: the last operation was the undo of " + c.what + "\n");
    EXPECT_EQ(three(b), before);
  }
}

TEST(DiskCommandsUndo, RefusedWithStatus1WhenARecordChangedSince) {
  Bbs b;
  ASSERT_EQ(run(b.dir.path(), {"mount", "4"}).status, exit_done);
  Bytes areas = read_bytes(b.path("FILES.RA"));
  // Flipping a bit makes the byte differ whatever it held. The offset is 3 * 168 + 7 = 511, inside
  // the fourth record, which the message calls record 4.
  areas[3 * 168 + 7] ^= 1;  // area 4, of group 4
  write_bytes(b.path("FILES.RA"), areas);
  const auto changed = three(b);
  for (const char* dry : {"--dry-run", ""}) {
    std::vector<std::string> args = {"undo"};
    // The empty string stands for a run without the option and must not be passed on as an
    // argument.
    if (*dry) args.push_back(dry);
    const Result r = run(b.dir.path(), args);
    EXPECT_EQ(r.status, exit_open_failed);
    EXPECT_EQ(r.err, "varnel: FILES.RA record 4 was changed since the mount of Games (no drive, device 0); "
                     "nothing was undone\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(three(b), changed);
  }
  // The temporary directory lives until the end of this statement, so it exists, empty, while the
  // command runs.
  const Result none = run(TempDir().path(), {"undo"});
  EXPECT_EQ(none.status, exit_open_failed);
  EXPECT_EQ(none.err.rfind("varnel: nothing to undo: no journal beside ", 0), 0u) << none.err;
  EXPECT_EQ(run(b.dir.path(), {"undo", "4"}).status, exit_usage);
}

// Every command that writes first puts back an operation a kill cut
// short, and says so; a listing only says that one is pending.
TEST(DiskCommandsRecovery, AnyCommandPutsBackAnInterruptedMountFirst) {
  for (const char* command : {"disks", "mount", "undo"}) {
    SCOPED_TRACE(command);
    Bbs b;
    const auto before = three(b);
    ASSERT_EQ(run(b.dir.path(), {"mount", "3", "--drive", "E", "--device", "3"}).status, exit_done);
    const auto mounted = three(b);
    Bytes j = read_bytes(b.path("VARNEL.JNL"));
    j[8] = 1;  // pending: the done mark never came
    j[12] = 0xFE;
    write_bytes(b.path("VARNEL.JNL"), j);
    std::vector<std::string> args = {command};
    if (std::string(command) == "mount") args = {"mount", "4"};
    const Result r = run(b.dir.path(), args);
    if (std::string(command) == "disks") {
      EXPECT_EQ(r.status, exit_done);
      EXPECT_EQ(r.err.rfind("varnel: the mount of Shareware CD-ROM Volume 1 (E:, device 3) was interrupted and is "
                            "not put back yet: ", 0), 0u)
          << r.err;
      EXPECT_EQ(three(b), mounted);
      EXPECT_EQ(read_bytes(b.path("VARNEL.JNL")), j);
      continue;
    }
    EXPECT_EQ(r.err.rfind("varnel: the mount of Shareware CD-ROM Volume 1 (E:, device 3) was interrupted; "
                          "FGROUPS.RA, FILES.RA and DISKS.DAT are as they were before it\n", 0), 0u)
        << r.err;
    // Said by the command, so not again.
    EXPECT_EQ(run(b.dir.path(), {"disks"}).err.find("interrupted"), std::string::npos);
    if (std::string(command) == "undo") {
      EXPECT_EQ(three(b), before);
    }
  }
}

// A mount cut short whose area 2 another program changed since: no start
// can put it back whole.
Bytes pending_with_a_changed_area(Bbs& b) {
  EXPECT_EQ(run(b.dir.path(), {"mount", "3", "--drive", "E", "--device", "3"}).status, exit_done);
  Bytes j = read_bytes(b.path("VARNEL.JNL"));
  j[8] = 1;
  j[12] = 0xFE;
  write_bytes(b.path("VARNEL.JNL"), j);
  Bytes areas = read_bytes(b.path("FILES.RA"));
  areas[168 + 30] = '#';  // area 2, of group 3, in its path
  write_bytes(b.path("FILES.RA"), areas);
  return j;
}

// While a journal that cannot be put back whole is pending, every write
// stops with status 5 and says the way out; a listing writes nothing.
TEST(Recover, WritesWaitForTheSysopWhoRecoversOrDiscards) {
  Bbs b;
  const auto before = three(b);
  const Bytes journal = pending_with_a_changed_area(b);
  const Snapshot left = snapshot(b.dir.path());
  for (const auto& args : std::vector<std::vector<std::string>>{{"mount", "4"}, {"dismount", "3"}, {"undo"}}) {
    const Result r = run(b.dir.path(), args);
    EXPECT_EQ(r.status, exit_pending) << r.err;
    EXPECT_NE(r.err.find("FILES.RA record 2 was changed since by another program"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'varnel recover'"), std::string::npos) << r.err;
  }
  const Result listed = run(b.dir.path(), {"disks"});
  EXPECT_EQ(listed.status, exit_done);
  EXPECT_NE(listed.err.find("is not put back yet"), std::string::npos) << listed.err;
  EXPECT_EQ(snapshot(b.dir.path()), left);

  const Result dry = run(b.dir.path(), {"recover", "--dry-run"});
  EXPECT_EQ(dry.status, exit_done) << dry.err;
  EXPECT_NE(dry.out.find("/FILES.RA record 3, area \"Adventure"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("FGROUPS.RA record 3"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("FILES.RA record 2,"), std::string::npos) << dry.out;
  EXPECT_EQ(snapshot(b.dir.path()), left);

  const Result done = run(b.dir.path(), {"recover"});
  EXPECT_EQ(done.status, exit_done) << done.err;
  EXPECT_EQ(done.out, "put back what the mount of Shareware CD-ROM Volume 1 (E:, device 3) wrote; FILES.RA record 2 "
                      "was changed since by another program and left as it is\n");
  // All as before but area 2, left as the other program wrote it.
  std::vector<Bytes> expected = before;
  const Bytes now_areas = read_bytes(b.path("FILES.RA"));
  std::copy_n(now_areas.begin() + 168, 168, expected[2].begin() + 168);
  EXPECT_EQ(three(b), expected);
  EXPECT_EQ(run(b.dir.path(), {"recover"}).out.rfind("nothing to recover", 0), 0u);
  EXPECT_EQ(run(b.dir.path(), {"mount", "4"}).status, exit_done);
  (void)journal;
}

TEST(Recover, DiscardKeepsTheJournalUnderANewNameEachTime) {
  Bbs b;
  const Bytes journal = pending_with_a_changed_area(b);
  const auto left = three(b);
  for (const char* kept : {"VARNEL.JNL.discarded.1", "VARNEL.JNL.discarded.2"}) {
    write_bytes(b.path("VARNEL.JNL"), journal);
    const Result r = run(b.dir.path(), {"recover", "--discard"});
    EXPECT_EQ(r.status, exit_done) << r.err;
    EXPECT_NE(r.out.find(kept), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes(b.path(kept)), journal);
    EXPECT_FALSE(std::filesystem::exists(b.path("VARNEL.JNL")));
    EXPECT_EQ(three(b), left);
  }
  EXPECT_EQ(read_bytes(b.path("VARNEL.JNL.discarded.1")), journal);
  // A damaged journal can only be discarded.
  Bytes damaged = journal;
  damaged[400] ^= 1;
  write_bytes(b.path("VARNEL.JNL"), damaged);
  const Result refused = run(b.dir.path(), {"recover"});
  EXPECT_EQ(refused.status, exit_pending);
  EXPECT_NE(refused.err.find("is damaged"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--discard"), std::string::npos) << refused.err;
  EXPECT_EQ(three(b), left);
}

TEST(DiskCommandsErrors, PathsInMessagesAreFiltered) {
  Bbs b;
  const std::string ra = b.dir.file("ra\x1b]2;x\x07");
  const Result r = run(b.dir.path(), {"mount", "3"}, false, {}, ra);
  EXPECT_EQ(r.status, exit_open_failed);
  EXPECT_EQ(r.err, "varnel: Unable to open " + b.dir.path() + "/ra?]2;x?/FGROUPS.RA: " + bbs::describe_errno(ENOENT) + "\n");
}

TEST(DiskCommandsLock, ACatalogueInUseEndsTheCommandWithStatus4AndWritesNothing) {
  Bbs b;
  const Snapshot before = snapshot(b.dir.path());
  // A value that none of the commands asks for, so the 0 expected later proves that the lock was
  // asked for.
  unsigned asked_wait = 99;
  std::string asked_dir;
  // Stands in for the real lock: it notes what it was asked and refuses, as if process 4242 held
  // the catalogue.
  const TakeLock held = [&](const std::string& dir, unsigned wait) {
    asked_dir = dir;
    asked_wait = wait;
    LockOutcome o;
    o.state = LockOutcome::State::in_use;
    o.holder = 4242;
    return o;
  };
  // The order matters: the last command has no --wait, which must bring the noted 7 back to 0. It
  // also shows that a dry run asks for the lock.
  for (const auto& args : std::vector<std::vector<std::string>>{{"mount", "3"}, {"dismount", "4", "--wait", "7"},
                                                                 {"mount", "3", "--dry-run"}}) {
    const Result r = run(b.dir.path(), args, true, held);
    EXPECT_EQ(r.status, exit_in_use);
    EXPECT_EQ(r.err, "varnel: DISKS.DAT is in use by another varnel (process 4242)\n");
    EXPECT_EQ(asked_dir, b.dir.path());
  }
  EXPECT_EQ(asked_wait, 0u);  // the last one asked for no wait
  const Result waited = run(b.dir.path(), {"dismount", "4", "--wait", "7"}, true, held);
  EXPECT_EQ(asked_wait, 7u);
  EXPECT_TRUE(snapshot(b.dir.path()) == before);
  // A directory that cannot be locked is one that cannot be opened.
  const TakeLock broken = [](const std::string&, unsigned) {
    LockOutcome o;
    // Unlike in_use, this gives status 1, and the message is printed as it was handed over.
    o.state = LockOutcome::State::failed;
    o.message = "Unable to lock /x: Permission denied";
    return o;
  };
  const Result failed = run(b.dir.path(), {"mount", "3"}, true, broken);
  EXPECT_EQ(failed.status, exit_open_failed);
  EXPECT_EQ(failed.err, "varnel: Unable to lock /x: Permission denied\n");
  // Listing needs no lock.
  EXPECT_EQ(run(b.dir.path(), {"disks"}, true, held).status, exit_done);
}

// ------------------------------------------------------------ dry run

// "PATH record K, ...:" and its "  field: before -> after" lines.
using Described = std::map<std::pair<std::string, std::size_t>, std::vector<FieldChange>>;

// A line that starts with two blanks belongs to the record named last, a line with " record "
// starts a new one, and the rest is collected in `summary`.
Described parse_dry_run(const std::string& out, std::string* summary) {
  Described d;
  std::istringstream in(out);
  std::pair<std::string, std::size_t> at;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  ", 0) == 0) {
      // In "  device: 2 -> 17" the colon is at 8 and the arrow at 11, which gives "device", "2"
      // and "17".
      const std::size_t colon = line.find(": "), arrow = line.find(" -> ", colon);
      if (colon == std::string::npos) {
        // "added" and "removed" come without values and are stored with empty ones, as
        // add_real_changes does.
        d[at].push_back({line.substr(2), "", ""});
      } else {
        d[at].push_back({line.substr(2, colon - 2), line.substr(colon + 2, arrow - colon - 2), line.substr(arrow + 4)});
      }
      continue;
    }
    const std::size_t rec = line.find(" record ");
    if (rec == std::string::npos) {
      *summary += line + "\n";
      continue;
    }
    // stoul stops at the first character that is no digit, so what follows the number does no
    // harm.
    at = {line.substr(0, rec), std::stoul(line.substr(rec + 8))};
    // Makes the entry even if no field line follows, so a record named without a change still
    // shows in the count.
    d[at];
  }
  return d;
}

// What really changed, record by record, described as the dry run does.
void add_real_changes(Described& d, const std::string& path, const Bytes& before, const Bytes& after,
                      std::size_t size, const std::vector<Field>& layout) {
  // Rounded up, so that a piece at the end gets a turn: 400 bytes in records of 168 give (400 +
  // 167) / 168 = 3.
  const std::size_t records = (std::max(before.size(), after.size()) + size - 1) / size;
  for (std::size_t k = 0; k < records; ++k) {
    const std::size_t at = k * size;
    // True only for a whole record. A piece that is whole in neither version is passed over here,
    // and the test checks it through the summary.
    const bool in_before = at + size <= before.size(), in_after = at + size <= after.size();
    if (in_before && in_after) {
      // Glyphs are on, as in the default of run, or the same name could be worded differently on
      // the two sides.
      const auto changes = changed_fields(layout, std::span(before).subspan(at, size), std::span(after).subspan(at, size), true);
      if (!changes.empty()) d[{path, k + 1}] = changes;
    } else if (in_after) {
      d[{path, k + 1}] = {{"added", "", ""}};
    } else if (in_before) {
      d[{path, k + 1}] = {{"removed", "", ""}};
    }
  }
}

// Runs `args` as a dry run and then for real in `dir`: the dry run touches
// nothing and names exactly the records and fields the real run changed.
// Returns how many records changed.
int expect_dry_run_names_what_changes(const std::string& dir, const std::vector<std::string>& args) {
  const Snapshot before = snapshot(dir);
  std::vector<std::string> dry = args;
  dry.push_back("--dry-run");
  const Result preview = run(dir, dry);
  EXPECT_EQ(preview.status, exit_done) << preview.err;
  EXPECT_EQ(preview.err, "");
  EXPECT_TRUE(snapshot(dir) == before) << "the dry run changed a file";

  const Result real = run(dir, args);
  EXPECT_EQ(real.status, exit_done) << real.err;
  const Snapshot after = snapshot(dir);

  Described want;
  add_real_changes(want, dir + "/DISKS.DAT", before.at("DISKS.DAT").bytes, after.at("DISKS.DAT").bytes,
                   DiskRecord::size, disk_fields());
  add_real_changes(want, dir + "/FGROUPS.RA", before.at("FGROUPS.RA").bytes, after.at("FGROUPS.RA").bytes,
                   bbs::GroupRecord::size, group_fields());
  add_real_changes(want, dir + "/FILES.RA", before.at("FILES.RA").bytes, after.at("FILES.RA").bytes,
                   bbs::AreaRecord::size, area_fields());
  std::string summary;
  Described got = parse_dry_run(preview.out, &summary);
  // A trailing piece of DISKS.DAT is dropped by the save; the dry run says so.
  const std::size_t tail = before.at("DISKS.DAT").bytes.size() % DiskRecord::size;
  if (tail) {
    EXPECT_NE(summary.find("the last " + std::to_string(tail) + " bytes, not a whole record, dropped"),
              std::string::npos) << preview.out;
  }
  EXPECT_EQ(summary.find("everything past"), std::string::npos) << preview.out;
  EXPECT_EQ(got.size(), want.size()) << preview.out;
  int changed = 0;
  for (const auto& [where, changes] : want) {
    SCOPED_TRACE(where.first + " record " + std::to_string(where.second));
    EXPECT_TRUE(got.count(where)) << preview.out;
    EXPECT_TRUE(got[where] == changes) << preview.out;
    changed += 1;
  }
  // The same count of rewritten areas in both.
  const std::size_t from = real.out.find(' ') + 1;
  const std::string count = real.out.substr(from, real.out.find(" area record") + 12 - from);
  EXPECT_NE(summary.find("would rewrite " + count), std::string::npos) << summary << real.out;
  return changed;
}

TEST(DiskCommandsDryRun, NamesExactlyTheFieldsTheRealCommandThenChangesAndTouchesNothing) {
  int runs = 0, changed_records = 0;
  for (unsigned seed = 1; runs < 150; ++seed) {
    testing_support::RandomBbs b(seed);
    if (b.disk_groups.empty()) continue;
    ++runs;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string disk = std::to_string(b.disk_groups[static_cast<std::size_t>(b.pick(0, static_cast<int>(b.disk_groups.size()) - 1))]);
    std::vector<std::string> args = {b.pick(0, 1) ? "mount" : "dismount", disk};
    if (args[0] == "mount") {
      if (b.pick(0, 1)) args.insert(args.end(), {"--drive", std::string(1, static_cast<char>("aZ q"[b.pick(0, 3)]))});
      if (b.pick(0, 1)) args.insert(args.end(), {"--device", std::to_string(b.pick(0, 255))});
    }
    changed_records += expect_dry_run_names_what_changes(b.dir.path(), args);
    if (::testing::Test::HasFailure()) return;
  }
  // The configurations did change records, dry runs included.
  EXPECT_GT(changed_records, 150);
}

// More records in DISKS.DAT than groups in FGROUPS.RA: every one is read,
// by the dry run as by the command, and a later record of a group stands.
TEST(DiskCommandsDryRun, ReadsAllOfDisksDatAsTheCommandDoes) {
  Bbs b;
  b.disks = {disk_of(9, 'Z', 1, 900), disk_of(9, 'Z', 1, 900), disk_of(3, 'N', 5, 300), disk_of(9, 'Z', 1, 900),
             disk_of(8, 'Z', 1, 800), disk_of(9, 'Z', 1, 900), disk_of(3, 'K', 7, 310)};
  b.write();
  EXPECT_GT(expect_dry_run_names_what_changes(b.dir.path(), {"mount", "3"}), 0);
  const Bytes saved = read_bytes(b.path("DISKS.DAT"));
  ASSERT_EQ(saved.size(), DiskRecord::size);
  const DiskRecord kept{std::span<const std::uint8_t>(saved)};
  EXPECT_EQ(kept.group_number(), 3);
  EXPECT_EQ(kept.drive_byte(), 'K');
  EXPECT_EQ(kept.device(), 7);
}

}  // namespace
}  // namespace shell
