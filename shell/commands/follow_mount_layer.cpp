// SPDX-License-Identifier: MIT
#include "shell/commands/follow_mount_layer.h"

#include "catalogue/lock.h"
#include "catalogue/reporter.h"
#include "mount/journal.h"
#include "mount/mount.h"

namespace shell::follow_layer {

namespace {

struct Keep : catalogue::Reporter {
  std::vector<bbs::Failure> told;
  void report(const bbs::Failure& f) override { told.push_back(f); }
};

Done finish(const catalogue::Catalogue& cat, bool mounting, const std::string& words, bbs::Status status,
            Keep& kept, std::size_t rewritten) {
  Done d;
  d.words = words;
  d.failures = std::move(kept.told);
  // DISKS.DAT's own failure was told with the catalogue's.
  if (status.failed() && status->path != cat.disks_path()) d.failures.push_back(status.failure());
  d.status = std::move(status);
  if (!d.status.failed() && d.failures.empty()) d.line = mount::result_text(mounting, words, rewritten);
  return d;
}

}  // namespace

Lock try_catalogue_lock(const std::string& start_dir) {
  auto lock = std::make_shared<catalogue::CatalogueLock>();
  Lock o;
  switch (lock->take(start_dir)) {
    case catalogue::CatalogueLock::Outcome::taken:
      o.dir_fd = lock->dir_fd();
      o.hold = lock;
      break;
    case catalogue::CatalogueLock::Outcome::busy:
      o.state = Lock::State::busy;
      o.message = lock->message();
      break;
    case catalogue::CatalogueLock::Outcome::failed:
      o.state = Lock::State::failed;
      o.message = lock->message();
      break;
  }
  return o;
}

Lock try_bbs_lock(const std::string& system_dir) {
  auto lock = std::make_shared<catalogue::BbsLock>();
  Lock o;
  switch (lock->take(system_dir)) {
    case catalogue::BbsLock::Outcome::taken:
      o.hold = lock;
      break;
    case catalogue::BbsLock::Outcome::busy:
      o.state = Lock::State::busy;
      o.message = lock->failure().message();
      break;
    case catalogue::BbsLock::Outcome::failed:
      if (lock->dir_missing()) break;
      o.state = Lock::State::failed;
      o.message = lock->failure().message();
      break;
  }
  return o;
}

Recovered recover(const catalogue::Catalogue& cat) {
  // The caller holds the BBS lock already.
  mount::Recovery r = mount::recover(cat, false);
  return Recovered{std::move(r.lines), r.failed};
}

Done mount(catalogue::Catalogue& cat, std::size_t index, catalogue::Drive drive, std::uint8_t device) {
  cat.disks[index].set_drive(drive);
  cat.disks[index].set_device(device);
  const std::string words = mount::disk_words(cat, index, true);
  Keep kept;
  std::size_t rewritten = 0;
  bbs::Status s = mount::apply_mount(cat, kept, index, &rewritten);
  return finish(cat, true, words, std::move(s), kept, rewritten);
}

Done dismount(catalogue::Catalogue& cat, std::size_t index) {
  const std::string words = mount::disk_words(cat, index, false);
  Keep kept;
  std::size_t rewritten = 0;
  bbs::Status s = mount::apply_dismount(cat, kept, index, &rewritten);
  return finish(cat, false, words, std::move(s), kept, rewritten);
}

std::string disk_words(const catalogue::Catalogue& cat, std::size_t index) {
  return mount::disk_words(cat, index, false);
}

std::string mount_words(const catalogue::Catalogue& cat, std::size_t index, catalogue::Drive drive,
                        std::uint8_t device) {
  catalogue::Catalogue one;
  one.groups = {cat.groups[index]};
  one.disks = {cat.disks[index]};
  one.disks[0].set_drive(drive);
  one.disks[0].set_device(device);
  return mount::disk_words(one, 0, true);
}

media::DiskState state_of(const bbs::GroupRecord& g) {
  if (g.name_length() != mount::marked_name_length) return media::DiskState::neither;
  const std::string mark = g.name().substr(mount::group_mark_position);
  if (mark == mount::online_group_mark) return media::DiskState::online;
  if (mark == mount::offline_group_mark) return media::DiskState::offline;
  return media::DiskState::neither;
}

}  // namespace shell::follow_layer
