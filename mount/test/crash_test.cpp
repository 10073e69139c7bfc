// SPDX-License-Identifier: MIT
// Power cuts at every point of a mount, a dismount and an undo: the
// program is stopped before each change it makes to a file, any subset of
// the writes not yet synced is lost (page by page and record by record),
// and the next start's recovery must leave DISKS.DAT, FGROUPS.RA and
// FILES.RA byte for byte as before the operation, or, where the journal's
// done mark reached the disk, as after it. Never anything between.
#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "mount/journal.h"
#include "mount/mount.h"
#include "mount/testing/loaded_small_bbs.h"
#include "testing/crash_disk.h"
#include "testing/random_bbs.h"

namespace mount::test {
namespace {

using testing_support::Crash;
using testing_support::CrashDisk;
using Tree = std::map<std::string, Bytes>;  // directory index and name

Tree take(const std::vector<std::string>& dirs) {
  Tree t;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    DIR* d = ::opendir(dirs[i].c_str());
    while (dirent* e = ::readdir(d))
      if (e->d_type == DT_REG) t[std::to_string(i) + "/" + e->d_name] = read_bytes(dirs[i] + "/" + e->d_name);
    ::closedir(d);
  }
  return t;
}

// Files are written in place, so that they keep their identities (the
// journal holds those of the BBS files).
void lay(const std::vector<std::string>& dirs, const Tree& t) {
  for (const auto& [name, bytes] : take(dirs))
    if (!t.count(name)) std::filesystem::remove(dirs[static_cast<std::size_t>(name[0] - '0')] + name.substr(1));
  for (const auto& [name, bytes] : t)
    write_bytes(dirs[static_cast<std::size_t>(name[0] - '0')] + name.substr(1), bytes);
}

// The three files an operation is about.
struct Three {
  Bytes groups, areas;
  std::optional<Bytes> disks;
  bool operator==(const Three&) const = default;
};

struct Where {
  std::string system, start;
  Three read() const {
    Three t{read_bytes(system + "/FGROUPS.RA"), read_bytes(system + "/FILES.RA"), std::nullopt};
    if (testing_support::file_exists(start + "/DISKS.DAT")) t.disks = read_bytes(start + "/DISKS.DAT");
    return t;
  }
  catalogue::Catalogue catalogue() const {
    catalogue::Catalogue cat;
    cat.system_dir = system;
    cat.start_dir = start;
    return cat;
  }
  // Whether the journal on the disk says `op` is done.
  bool done(Operation op) const {
    const std::string path = system + "/VARNEL.JNL";
    if (!testing_support::file_exists(path)) return false;
    Plan p;
    JournalState s{};
    return decode_journal(read_bytes(path), &p, &s) && s == JournalState::done && p.operation == op;
  }
};

// Subsets of n pending pieces: all of them while they are few, otherwise
// none, all, each one alone, all but each one, and random ones.
std::vector<std::vector<bool>> subsets(std::size_t n, std::mt19937& rng) {
  std::vector<std::vector<bool>> out;
  if (n <= 7) {
    for (std::uint32_t m = 0; m < (1u << n); ++m) {
      std::vector<bool> s(n);
      for (std::size_t i = 0; i < n; ++i) s[i] = (m >> i) & 1u;
      out.push_back(s);
    }
    return out;
  }
  out.emplace_back(n, false);
  out.emplace_back(n, true);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<bool> one(n, false), but(n, true);
    one[i] = true;
    but[i] = false;
    out.push_back(one);
    out.push_back(but);
  }
  for (int r = 0; r < 48; ++r) {
    std::vector<bool> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = (rng() & 1u) != 0;
    out.push_back(s);
  }
  return out;
}

const std::map<std::string, std::size_t> record_sizes = {{"FGROUPS.RA", bbs::GroupRecord::size},
                                                         {"FILES.RA", bbs::AreaRecord::size},
                                                         {"DISKS.DAT", catalogue::DiskRecord::size}};

struct Counts {
  long points = 0, cuts = 0, as_before = 0, as_after = 0;
};

// Runs `operation` from `before` once whole, then stopped before each of
// its changes (and once after the last), with every chosen power cut, each
// followed by the recovery of the next start.
void cut_everywhere(const Where& w, const Tree& before, Operation op, const std::function<bool()>& operation,
                    Counts& counts) {
  const std::vector<std::string> dirs = w.system == w.start ? std::vector<std::string>{w.system}
                                                            : std::vector<std::string>{w.system, w.start};
  lay(dirs, before);
  const Three old = w.read();
  long total = 0;
  {
    CrashDisk disk(dirs, record_sizes);
    ASSERT_TRUE(operation());
    total = disk.changes();
    EXPECT_EQ(disk.pending(), 0u) << "a finished operation has synced everything";
  }
  const Three now = w.read();
  ASSERT_NE(old, now);
  std::mt19937 rng(static_cast<unsigned>(total));
  for (long k = 1; k <= total + 1; ++k) {
    SCOPED_TRACE("stopped before change " + std::to_string(k) + " of " + std::to_string(total));
    lay(dirs, before);
    CrashDisk disk(dirs, record_sizes);
    disk.stop_at(k <= total ? k : 0);
    bool crashed = false;
    try {
      (void)operation();
    } catch (const Crash&) {
      crashed = true;
    }
    EXPECT_EQ(crashed, k <= total);
    disk.stop_watching();
    ++counts.points;
    for (const std::vector<bool>& kept : subsets(disk.pending(), rng)) {
      disk.power_cut(kept);
      const bool done = w.done(op);
      const Recovery r = recover(w.catalogue());
      EXPECT_FALSE(r.failed);
      const Three got = w.read();
      ++counts.cuts;
      if (done) {
        ++counts.as_after;
        EXPECT_TRUE(got == now) << "done, but not as after";
        EXPECT_TRUE(r.lines.empty());
      } else {
        ++counts.as_before;
        EXPECT_TRUE(got == old) << "not done, but not as before";
      }
      // Nothing of the save's or the journal's own left behind.
      for (const auto& [name, bytes] : take({w.start}))
        EXPECT_TRUE(name == "0/DISKS.DAT" || name == "0/VARNEL.JNL" || name == "0/VARNEL.JNL.prev" ||
                    name == "0/FGROUPS.RA" || name == "0/FILES.RA")
            << name;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

catalogue::Catalogue loaded(const Where& w) {
  catalogue::Catalogue cat = w.catalogue();
  EXPECT_FALSE(catalogue::load_groups(cat).failed());
  EXPECT_FALSE(catalogue::load_disks(cat).failed());
  return cat;
}

std::function<bool()> mount_or_dismount(const Where& w, std::size_t index, bool mounting) {
  return [=] {
    catalogue::Catalogue cat = loaded(w);
    if (mounting) cat.entries[index].disk.set_device(static_cast<std::uint8_t>(cat.entries[index].disk.device() + 1));
    return !(mounting ? apply_mount(cat, index) : apply_dismount(cat, index)).failed();
  };
}

std::function<bool()> undo(const Where& w) {
  return [=] { return undo_last(w.catalogue(), false).kind == UndoResult::Kind::done; };
}

TEST(PowerCut, EveryPointOfEveryOperationRecoversToBeforeOrAfter) {
  Counts counts;
  struct Case { const char* what; unsigned seed; };  // seed 0: the small BBS
  for (const Case& c : {Case{"small BBS", 0}, Case{"random BBS 1", 1}, Case{"random BBS 2", 2},
                        Case{"random BBS 3", 3}}) {
    std::optional<testing_support::SmallBbs> small;
    std::optional<testing_support::RandomBbs> random;
    Where w;
    std::vector<std::size_t> indexes;
    if (c.seed == 0) {
      small.emplace();
      w = {small->system.path(), small->start.path()};
      indexes = {0, 1, 2};
    } else {
      random.emplace(c.seed);
      w = {random->dir.path(), random->dir.path()};
      const catalogue::Catalogue cat = loaded(w);
      for (std::size_t i = 0; i < cat.entries.size(); ++i)
        if (cat.entries[i].group.disk_tag) indexes.push_back(i);
      indexes.resize(std::min<std::size_t>(indexes.size(), 1));
    }
    const std::vector<std::string> dirs = w.system == w.start ? std::vector<std::string>{w.system}
                                                              : std::vector<std::string>{w.system, w.start};
    const Tree start = take(dirs);
    for (const std::size_t index : indexes)
      for (const bool mounting : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + (mounting ? ", mount" : ", dismount") + " of disk " + std::to_string(index));
        cut_everywhere(w, start, mounting ? Operation::mount : Operation::dismount, mount_or_dismount(w, index, mounting),
                       counts);
        if (::testing::Test::HasFailure()) return;
        // The undo of that operation, from the state it left.
        lay(dirs, start);
        ASSERT_TRUE(mount_or_dismount(w, index, mounting)());
        const Tree done = take(dirs);
        SCOPED_TRACE("its undo");
        cut_everywhere(w, done, mounting ? Operation::undo_mount : Operation::undo_dismount, undo(w), counts);
        if (::testing::Test::HasFailure()) return;
      }
  }
  std::printf("power cuts: %ld stopping points, %ld cuts, %ld recovered to before, %ld found done\n", counts.points,
              counts.cuts, counts.as_before, counts.as_after);
  EXPECT_GT(counts.as_before, 0);
  EXPECT_GT(counts.as_after, 0);
}

// A power cut during the recovery itself: the start after it finishes the
// job. The operation is cut at each of its changes with nothing unsynced
// kept, then the recovery is cut at each of its own changes, with every
// subset of its unsynced pieces kept, and recovered again.
TEST(PowerCut, ARecoveryCutShortIsFinishedByTheNextStart) {
  testing_support::SmallBbs small;
  const Where w{small.system.path(), small.start.path()};
  const std::vector<std::string> dirs = {w.system, w.start};
  const Tree start = take(dirs);
  std::mt19937 rng(7);
  long cuts = 0;
  for (const bool mounting : {true, false}) {
    SCOPED_TRACE(mounting ? "mount" : "dismount");
    const auto operation = mount_or_dismount(w, 1, mounting);
    lay(dirs, start);
    const Three old = w.read();
    long total = 0;
    {
      CrashDisk disk(dirs, record_sizes);
      ASSERT_TRUE(operation());
      total = disk.changes();
    }
    for (long k = 1; k <= total; ++k) {
      SCOPED_TRACE("operation stopped before change " + std::to_string(k));
      lay(dirs, start);
      Tree interrupted;
      {
        CrashDisk disk(dirs, record_sizes);
        disk.stop_at(k);
        try {
          (void)operation();
        } catch (const Crash&) {
        }
        disk.stop_watching();
        disk.power_cut(std::vector<bool>(disk.pending(), false));
        interrupted = take(dirs);
      }
      if (w.done(mounting ? Operation::mount : Operation::dismount)) continue;
      // How many changes the recovery makes from there.
      long recovery_changes = 0;
      {
        CrashDisk disk(dirs, record_sizes);
        (void)recover(w.catalogue());
        recovery_changes = disk.changes();
      }
      for (long r = 1; r <= recovery_changes; ++r) {
        lay(dirs, interrupted);
        CrashDisk disk(dirs, record_sizes);
        disk.stop_at(r);
        try {
          (void)recover(w.catalogue());
        } catch (const Crash&) {
        }
        disk.stop_watching();
        for (const std::vector<bool>& kept : subsets(disk.pending(), rng)) {
          disk.power_cut(kept);
          const Recovery again = recover(w.catalogue());
          EXPECT_FALSE(again.failed);
          EXPECT_TRUE(w.read() == old) << "recovery stopped before its change " << r;
          ++cuts;
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(cuts, 0);
  std::printf("recoveries cut short: %ld power cuts, each finished by the next start\n", cuts);
}

}  // namespace
}  // namespace mount::test
