// SPDX-License-Identifier: MIT
// A mount and a dismount of the disk whose group holds a tenth of the areas,
// against the floor of the same work, on a configuration of AREAS areas
// whose group's areas stand together or are spread through the file:
//   - floor: one copy of FILES.RA (every byte read once and written to a
//     new file) and two fsync'd atomic replaces of a DISKS.DAT of the bytes
//     the commands save;
//   - per-record floor: what a mount and a dismount cannot do with less
//     when each area record is written by a write of its own: twice, an
//     fsync'd replace of DISKS.DAT, the group record read and written back,
//     FILES.RA read once in 1 MiB pieces and each of the group's records
//     written back with one pwrite (their places known beforehand).
//   mount-bench [--areas N] [--layout together|spread] [--runs N]
// Prints mount.LAYOUT_AREAS.{mount_and_dismount,floor,per_record_floor}.
// All three are timed in this process, in turn, after one round that is
// not counted.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "bench/large_config.h"
#include "bench/process_timer.h"
#include "catalogue/catalogue.h"
#include "mount/mount.h"

namespace {

class FailOnReport : public catalogue::Reporter {
 public:
  void report(const bbs::Failure& failure) override { throw std::runtime_error(failure.message()); }
};

// What varnel holds once the operator has marked the group as a disk and
// filled in the mount form: every option on, so that a mount changes every
// field it may.
catalogue::Catalogue disk_catalogue(const std::string& dir, std::uint16_t group, std::size_t* index) {
  catalogue::Catalogue cat;
  cat.system_dir = dir;
  cat.start_dir = dir;
  FailOnReport fail;
  catalogue::reported(catalogue::load_groups(cat), fail);
  catalogue::reported(catalogue::load_disks(cat), fail);
  for (std::size_t i = 0; i < cat.groups.size(); ++i) {
    if (cat.groups[i].group_number != group) continue;
    cat.groups[i].disk_tag = 1;
    catalogue::DiskRecord& d = cat.disks[i];
    d.set_drive_byte('E');
    d.set_device(3);
    d.set_change_names(catalogue::choice_yes);
    d.set_change_security(catalogue::choice_yes);
    d.set_change_flags(catalogue::choice_yes);
    for (const catalogue::Slot s : catalogue::all_slots) {
      d.set_security(s, static_cast<std::uint16_t>(100 + s.index()));
      d.set_flags(s, {static_cast<std::uint8_t>(s.index()), 0x0F, 0xF0, 0x55});
    }
    *index = i;
    return cat;
  }
  throw std::runtime_error("group " + std::to_string(group) + " not in " + dir);
}

void mount_and_dismount(catalogue::Catalogue& cat, std::size_t index) {
  FailOnReport fail;
  if (!catalogue::reported(mount::apply_mount(cat, fail, index), fail) ||
      !catalogue::reported(mount::apply_dismount(cat, fail, index), fail))
    throw std::runtime_error("the mount or the dismount failed");
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

int open_or_fail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot open " + path);
  return fd;
}

void write_all(int fd, const std::uint8_t* p, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) fail("cannot write " + path);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

constexpr std::size_t piece = 1 << 20;

// FILES.RA read once through one buffer and written to a new file.
void copy_file(const std::string& from, const std::string& to, std::vector<std::uint8_t>& buffer) {
  const int in = open_or_fail(from, O_RDONLY);
  const int out = open_or_fail(to, O_WRONLY | O_CREAT | O_EXCL);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) fail("cannot read " + from);
    if (n == 0) break;
    write_all(out, buffer.data(), static_cast<std::size_t>(n), to);
  }
  if (::close(in) != 0 || ::close(out) != 0) fail("cannot close " + to);
}

// What save_disks cannot do with less: a new file written, synced, closed
// and renamed over the old one.
void replace_synced(const std::string& target, const std::vector<std::uint8_t>& bytes) {
  const std::string tmp = target + ".tmp";
  const int fd = open_or_fail(tmp, O_WRONLY | O_CREAT | O_EXCL);
  write_all(fd, bytes.data(), bytes.size(), tmp);
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail("cannot sync " + tmp);
  if (::rename(tmp.c_str(), target.c_str()) != 0) fail("cannot rename " + tmp);
}

struct PerRecordWork {
  std::string groups_path, areas_path, disks_path;
  std::vector<std::uint8_t> disks;
  std::uint64_t group_at = 0;
  std::vector<std::uint32_t> records;  // indexes of the group's areas, rising
};

// One command's least work with a write per record.
void per_record_command(const PerRecordWork& w, std::vector<std::uint8_t>& buffer) {
  replace_synced(w.disks_path, w.disks);
  {
    std::uint8_t group[bbs::GroupRecord::size];
    const int fd = open_or_fail(w.groups_path, O_RDWR);
    const auto off = static_cast<off_t>(w.group_at);
    if (::pread(fd, group, sizeof group, off) != sizeof group || ::pwrite(fd, group, sizeof group, off) != sizeof group)
      fail("cannot rewrite the group record");
    ::close(fd);
  }
  const int fd = open_or_fail(w.areas_path, O_RDWR);
  constexpr std::size_t rec = bbs::AreaRecord::size;
  const std::size_t per_piece = buffer.size() / rec;
  std::size_t next = 0;
  for (std::uint64_t first = 0;; first += per_piece) {
    const ssize_t n = ::read(fd, buffer.data(), per_piece * rec);
    if (n < 0) fail("cannot read " + w.areas_path);
    const std::uint64_t end = first + static_cast<std::size_t>(n) / rec;
    for (; next < w.records.size() && w.records[next] < end; ++next) {
      const std::uint64_t r = w.records[next];
      if (::pwrite(fd, buffer.data() + (r - first) * rec, rec, static_cast<off_t>(r * rec)) != static_cast<ssize_t>(rec))
        fail("cannot write " + w.areas_path);
    }
    if (static_cast<std::size_t>(n) < per_piece * rec) break;
  }
  ::close(fd);
}

// A BBS's files reach the page cache by being read from disk. Files just
// written whole sit in the cache in large blocks (folios), in which every
// small write in place costs several times more on current Linux; so the
// fresh files are written out and dropped from the cache, to be read back
// as the BBS's own files would be.
void as_read_from_disk(const std::string& path) {
  const int fd = open_or_fail(path, O_RDONLY);
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  if (!ok) fail("cannot write out " + path);
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::string data;
  if (bbs::read_whole_file(path, &data) != 0) throw std::runtime_error("cannot read " + path);
  return {data.begin(), data.end()};
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    fs::create_directory(work);
    const std::string dir = work.string();
    const bench::LargeConfig made = bench::write_large_config(dir, shape);
    const std::string files = bbs::area_file_path(dir);
    for (const std::string& p : {bbs::group_file_path(dir), files}) as_read_from_disk(p);
    std::size_t index = 0;
    catalogue::Catalogue cat = disk_catalogue(dir, made.big_group, &index);

    PerRecordWork least;
    least.groups_path = bbs::group_file_path(dir);
    least.areas_path = files;
    least.disks_path = (work / "FLOOR.DAT").string();
    least.group_at = std::uint64_t{made.big_group - 1u} * bbs::GroupRecord::size;
    {
      FailOnReport fail_on_report;
      if (!catalogue::reported(catalogue::save_disks(cat), fail_on_report)) throw std::runtime_error("cannot save DISKS.DAT");
      least.disks = file_bytes(cat.disks_path());
    }
    if (bbs::read_areas(files, [&](std::uint32_t k, const bbs::AreaRecord& a) {
          if (bbs::area_belongs_to(a, made.big_group)) least.records.push_back(k - 1);
        }).failed())
      throw std::runtime_error("cannot read " + files);
    const std::string copy = (work / "FILES.RA.copy").string();
    std::vector<std::uint8_t> buffer(piece);

    std::vector<double> mounts, floors, per_record;
    for (int i = 0; i <= runs; ++i) {
      const double m = seconds_of([&] { mount_and_dismount(cat, index); });
      const double f = seconds_of([&] {
        copy_file(files, copy, buffer);
        replace_synced(least.disks_path, least.disks);
        replace_synced(least.disks_path, least.disks);
      });
      // Gone before the next round: a file truncated and written again is
      // flushed at its close, and that disk traffic would fall on the mount.
      fs::remove(copy);
      const double p = seconds_of([&] {
        per_record_command(least, buffer);
        per_record_command(least, buffer);
      });
      if (i == 0) continue;  // page cache warmed up
      mounts.push_back(m);
      floors.push_back(f);
      per_record.push_back(p);
    }
    // Every area of the group went through the rounds, and no other one.
    unsigned marked = 0, belonging = 0, others = 0;
    const bbs::Status read = bbs::read_areas(files, [&](std::uint32_t, const bbs::AreaRecord& a) {
      const bool mine = bbs::area_belongs_to(a, made.big_group);
      const bool done = a.device() == 3;
      belonging += mine;
      marked += mine && done;
      others += !mine && done;
    });
    if (read.failed() || belonging != made.big_group_areas || marked != belonging || others != 0)
      throw std::runtime_error("the rounds did not rewrite exactly the areas of the disk's group");
    bench::print_measure(key + "mount_and_dismount", median(mounts), "s");
    bench::print_measure(key + "floor", median(floors), "s");
    bench::print_measure(key + "per_record_floor", median(per_record), "s");
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mount-bench: %s\n", e.what());
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 1;
  }
  return 0;
}
