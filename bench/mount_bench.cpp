// SPDX-License-Identifier: MIT
// A mount and a dismount of the disk whose group holds a tenth of the areas
// of the large configuration, against copying FILES.RA once: reading every
// byte and writing it to a new file, the least that touches every record.
//   mount-bench [--config DIR] [--runs N]
// The configuration is copied to a temporary directory first, since the
// mount rewrites it. Both are timed in this process, alternately, after one
// round that is not counted.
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
  void report(const std::string& message) override { throw std::runtime_error(message); }
};

// What varnel holds once the operator has marked the group as a disk and
// filled in the mount form: every option on, so that a mount changes every
// field it may.
catalogue::Catalogue disk_catalogue(const std::string& dir, std::uint16_t group, std::size_t* index) {
  catalogue::Catalogue cat;
  cat.system_dir = dir;
  cat.start_dir = dir;
  FailOnReport fail;
  catalogue::load_groups(cat, fail);
  catalogue::load_disks(cat, fail);
  for (std::size_t i = 0; i < cat.groups.size(); ++i) {
    if (catalogue::label_group_number(cat.groups[i].label) != group) continue;
    cat.groups[i].disk_tag = 1;
    catalogue::DiskRecord& d = cat.disks[i];
    d.set_drive('E');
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
  if (!mount::apply_mount(cat, fail, index, fail) || !mount::apply_dismount(cat, fail, index, fail))
    throw std::runtime_error("the mount or the dismount failed");
}

// The reference: FILES.RA read once through one buffer and written to a
// new file.
void copy_file(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  if (in < 0) throw std::runtime_error("cannot open " + from + ": " + std::strerror(errno));
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) {
    ::close(in);
    throw std::runtime_error("cannot create " + to + ": " + std::strerror(errno));
  }
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  ok = ::close(in) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot copy " + from + " to " + to);
}

// A BBS's files reach the page cache by being read from disk. Files just
// written whole sit in the cache in large blocks (folios), in which every
// small write in place costs several times more on current Linux; so the
// fresh copies are written out and dropped from the cache, to be read back
// as the BBS's own files would be.
void as_read_from_disk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write out " + path);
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
  std::string config;
  int runs = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--config") config = argv[i + 1];
    else if (opt == "--runs") runs = std::atoi(argv[i + 1]);
  }
  if (runs < 1) runs = 1;
  namespace fs = std::filesystem;
  const fs::path work = fs::temp_directory_path() / ("mount-bench-" + std::to_string(::getpid()));
  try {
    fs::create_directory(work);
    bench::LargeConfig shape;
    if (config.empty()) {
      shape = bench::write_large_config(work.string());
    } else {
      for (const char* name : {"FGROUPS.RA", "FILES.RA"})
        fs::copy_file(bbs::resolve_in_dir(config, name), work / name);
    }
    const std::string dir = work.string();
    for (const char* name : {"FGROUPS.RA", "FILES.RA"}) as_read_from_disk((work / name).string());
    std::size_t index = 0;
    catalogue::Catalogue cat = disk_catalogue(dir, shape.big_group, &index);
    const std::string files = bbs::area_file_path(dir);
    const std::string copy = (work / "FILES.RA.copy").string();

    std::vector<double> mounts, copies;
    for (int i = 0; i <= runs; ++i) {
      const double m = seconds_of([&] { mount_and_dismount(cat, index); });
      const double c = seconds_of([&] { copy_file(files, copy); });
      // Gone before the next round: a file truncated and written again is
      // flushed at its close, and that disk traffic would fall on the mount.
      fs::remove(copy);
      if (i == 0) continue;  // page cache warmed up
      mounts.push_back(m);
      copies.push_back(c);
    }
    // Every area of the group went through the rounds, and no other one.
    unsigned marked = 0, belonging = 0, others = 0;
    const bbs::Status read = bbs::read_areas(files, [&](std::uint32_t, const bbs::AreaRecord& a) {
      const bool mine = bbs::area_belongs_to(a, shape.big_group);
      const bool done = a.device() == 3;
      belonging += mine;
      marked += mine && done;
      others += !mine && done;
    });
    if (read.failed() || belonging == 0 || marked != belonging || others != 0)
      throw std::runtime_error("the rounds did not rewrite exactly the areas of the disk's group");
    bench::print_measure("mount.mount_and_dismount", median(mounts), "s");
    bench::print_measure("mount.copy_files_ra", median(copies), "s");
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mount-bench: %s\n", e.what());
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 1;
  }
  return 0;
}
