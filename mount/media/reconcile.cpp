// SPDX-License-Identifier: MIT
#include "mount/media/reconcile.h"

#include <map>

namespace media {

std::vector<Decision> decide(const std::vector<DiskNow>& disks) {
  // Which disk each wanted drive goes to.
  std::map<std::uint8_t, std::size_t> holder;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const DiskNow& d = disks[i];
    if (!d.present || d.want_drive.none()) continue;
    const bool there_already = d.state == DiskState::online && d.drive == d.want_drive;
    const auto [at, fresh] = holder.emplace(d.want_drive.byte(), i);
    if (!fresh && there_already) {
      const DiskNow& had = disks[at->second];
      if (!(had.state == DiskState::online && had.drive == had.want_drive)) at->second = i;
    }
  }
  std::vector<Decision> out(disks.size());
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const DiskNow& d = disks[i];
    Decision& o = out[i];
    if (!d.present) {
      o.action = d.state == DiskState::offline ? Decision::Action::none : Decision::Action::dismount;
      continue;
    }
    if (!d.want_drive.none()) {
      const std::size_t h = holder.at(d.want_drive.byte());
      if (h != i) {
        o.action = Decision::Action::refuse;
        o.other_line = disks[h].line;
        continue;
      }
    }
    const bool as_wanted = d.state == DiskState::online && d.drive == d.want_drive && d.device == d.want_device;
    o.action = as_wanted ? Decision::Action::none : Decision::Action::mount;
  }
  return out;
}

std::vector<std::size_t> action_order(const std::vector<Decision>& decisions) {
  std::vector<std::size_t> order;
  for (const Decision::Action first : {Decision::Action::dismount, Decision::Action::mount})
    for (std::size_t i = 0; i < decisions.size(); ++i)
      if (decisions[i].action == first) order.push_back(i);
  return order;
}

}  // namespace media
