// SPDX-License-Identifier: MIT
// `varnel mount` and `varnel dismount` of the disk whose group holds a tenth
// of the areas, timed as processes, against the floor of the same work as
// processes too (mount-floor: the C library alone, the least reading and
// writing of one command), on a configuration of AREAS areas whose group's
// areas stand together or are spread through the file:
//   - floor: mount-floor twice with the commands' safety work and fsyncs
//     (a journal of the old and new bytes synced and renamed into place, the
//     directory synced, both BBS files synced, the journal marked done);
//   - floor without syncs: mount-floor twice doing only the reading and the
//     writing in place, no journal and no fsync.
//   mount-bench [--areas N] [--layout together|spread] [--runs N]
// Prints mount.LAYOUT_AREAS.{commands,floor,floor_without_syncs}. Each
// round runs the three in turn, after one round that is not counted; what
// the floor without syncs leaves unsynced is written out, untimed, before
// the next round.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "bbs/record_layout.h"
#include "bench/large_config.h"
#include "bench/process_timer.h"
#include "catalogue/catalogue.h"

namespace {

class FailOnReport : public catalogue::Reporter {
 public:
  void report(const bbs::Failure& failure) override { throw std::runtime_error(failure.message()); }
};

// DISKS.DAT as the operator leaves it once the group is marked as a disk
// and the mount form filled in: every option on, so that a mount changes
// every field it may.
void write_catalogue(const std::string& system_dir, const std::string& start_dir, std::uint16_t group) {
  catalogue::Catalogue cat;
  cat.system_dir = system_dir;
  cat.start_dir = start_dir;
  FailOnReport fail;
  catalogue::reported(catalogue::load_groups(cat), fail);
  for (std::size_t i = 0; i < cat.entries.size(); ++i) {
    if (cat.entries[i].group.group_number != group) continue;
    cat.entries[i].group.disk_tag = 1;
    catalogue::DiskRecord& d = cat.entries[i].disk;
    d.set_drive_byte('E');
    d.set_device(3);
    d.set_change_names(catalogue::choice_yes);
    d.set_change_security(catalogue::choice_yes);
    d.set_change_flags(catalogue::choice_yes);
    for (const catalogue::Slot s : catalogue::all_slots) {
      d.set_security(s, static_cast<std::uint16_t>(100 + s.index()));
      d.set_flags(s, {static_cast<std::uint8_t>(s.index()), 0x0F, 0xF0, 0x55});
    }
    catalogue::reported(catalogue::save_disks(cat), fail);
    return;
  }
  throw std::runtime_error("group " + std::to_string(group) + " not in " + system_dir);
}

void write_out(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fdatasync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot write out " + path);
}

// A BBS's files reach the page cache by being read from disk. Files just
// written whole sit in the cache in large blocks (folios), in which every
// small write in place costs several times more on current Linux; so the
// fresh files are written out and dropped from the cache, to be read back
// as the BBS's own files would be.
void as_read_from_disk(const std::string& path) {
  write_out(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot drop " + path + " from the cache");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::LargeConfigShape shape;
  std::string layout = "spread";
  int runs = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--areas") shape.areas = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (opt == "--layout") layout = argv[i + 1];
    else if (opt == "--runs") runs = std::atoi(argv[i + 1]);
  }
  if (runs < 1) runs = 1;
  if (layout != "together" && layout != "spread") {
    std::fprintf(stderr, "mount-bench: --layout is together or spread\n");
    return 2;
  }
  shape.together = layout == "together";
  shape.big_group_areas = shape.areas / 10;
  const std::string key = "mount." + layout + "_" + std::to_string(shape.areas) + ".";
  namespace fs = std::filesystem;
  const fs::path work = fs::temp_directory_path() / ("mount-bench-" + std::to_string(::getpid()));
  try {
    const std::string bbs_dir = (work / "bbs").string(), start = (work / "start").string();
    fs::create_directories(bbs_dir);
    fs::create_directories(start);
    const bench::LargeConfig made = bench::write_large_config(bbs_dir, shape);
    write_catalogue(bbs_dir, start, made.big_group);
    for (const std::string& p : {bbs::group_file_path(bbs_dir), bbs::area_file_path(bbs_dir)}) as_read_from_disk(p);
    // DISKS.DAT is found in the current directory.
    if (::chdir(start.c_str()) != 0) throw std::runtime_error("cannot change to " + start);

    const std::string group = std::to_string(made.big_group);
    const std::vector<std::string> ra = {"RA=" + bbs_dir};
    auto command = [](std::vector<std::string> args, std::vector<std::string> env) {
      bench::Command c;
      c.argv = std::move(args);
      c.env = std::move(env);
      return c;
    };
    const bench::Command mount = command({VARNEL_PATH, "mount", group}, ra);
    const bench::Command dismount = command({VARNEL_PATH, "dismount", group}, ra);
    auto floor = [&](bool syncs) {
      return command({MOUNT_FLOOR_PATH, bbs_dir, start, group, std::to_string(bbs::AreaLayout::group.offset),
                      std::to_string(bbs::AreaLayout::alt_groups.at(0).offset), syncs ? "1" : "0"},
                     {});
    };
    const bench::Command floor_synced = floor(true), floor_plain = floor(false);

    std::vector<double> commands, floors, plain;
    for (int i = 0; i <= runs; ++i) {
      const double c = bench::time_process(mount) + bench::time_process(dismount);
      const double f = bench::time_process(floor_synced) + bench::time_process(floor_synced);
      const double p = bench::time_process(floor_plain) + bench::time_process(floor_plain);
      // What that left unsynced goes out now, untimed: the next command's
      // fsyncs must not pay for it.
      for (const std::string& file : {bbs::group_file_path(bbs_dir), bbs::area_file_path(bbs_dir)}) write_out(file);
      if (i == 0) continue;  // page cache warmed up
      commands.push_back(c);
      floors.push_back(f);
      plain.push_back(p);
    }
    // The commands went through: every area of the group, and no other one,
    // carries the disk's device.
    unsigned marked = 0, belonging = 0, others = 0;
    const bbs::Status read = bbs::read_areas(bbs::area_file_path(bbs_dir), [&](std::uint32_t, const bbs::AreaRecord& a) {
      const bool mine = bbs::area_belongs_to(a, made.big_group);
      const bool done = a.device() == 3;
      belonging += mine;
      marked += mine && done;
      others += !mine && done;
    });
    if (read.failed() || belonging != made.big_group_areas || marked != belonging || others != 0)
      throw std::runtime_error("the commands did not rewrite exactly the areas of the disk's group");
    bench::print_measure(key + "commands", median(commands), "s");
    bench::print_measure(key + "floor", median(floors), "s");
    bench::print_measure(key + "floor_without_syncs", median(plain), "s");
    if (::chdir("/") != 0) throw std::runtime_error("cannot leave " + start);
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mount-bench: %s\n", e.what());
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 1;
  }
  return 0;
}
