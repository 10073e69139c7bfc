// SPDX-License-Identifier: MIT
#include "shell/commands/follow_mount_layer.h"

#include "catalogue/lock.h"
#include "mount/journal.h"
#include "mount/mount.h"

namespace shell::follow_layer {

namespace {

// One step under the BBS lock the caller holds: its failure, with what it
// left as it was, is the one to tell.
Done step(catalogue::Catalogue& cat, std::size_t index, mount::Direction d, const std::string& words) {
  Done done;
  done.words = words;
  std::size_t rewritten = 0;
  done.status = mount::apply_step(cat, index, d, true, &rewritten);
  if (done.status.failed())
    done.failures.push_back(done.status.failure());
  else
    done.line = mount::result_text(cat, index, d == mount::Direction::mount, rewritten);
  return done;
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
  cat.entries[index].disk.set_drive(drive);
  cat.entries[index].disk.set_device(device);
  return step(cat, index, mount::Direction::mount, mount::disk_words(cat, index, true));
}

Done dismount(catalogue::Catalogue& cat, std::size_t index) {
  return step(cat, index, mount::Direction::dismount, mount::disk_words(cat, index, false));
}

std::string disk_words(const catalogue::Catalogue& cat, std::size_t index) {
  return mount::disk_words(cat, index, false);
}

std::string mount_words(const catalogue::Catalogue& cat, std::size_t index, catalogue::Drive drive,
                        std::uint8_t device) {
  catalogue::Catalogue one;
  one.entries = {cat.entries[index]};
  one.entries[0].disk.set_drive(drive);
  one.entries[0].disk.set_device(device);
  return mount::disk_words(one, 0, true);
}

media::DiskState state_of(const bbs::GroupRecord& g) {
  switch (mount::name_state(g)) {
    case mount::NameState::online: return media::DiskState::online;
    case mount::NameState::offline: return media::DiskState::offline;
    case mount::NameState::unmarked: break;
  }
  return media::DiskState::neither;
}

}  // namespace shell::follow_layer
