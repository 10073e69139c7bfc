// SPDX-License-Identifier: MIT
// What any mount or dismount of any configuration must leave, for the tests
// and fuzz targets whose configurations are too many to spell out: the bytes
// a step may touch, and each touched field read back against the disk's
// stored attributes. Also a fixed change of the same fields for the tests of
// the record files' rewrites, which try the file work and not the mount.
#pragma once

#include <array>
#include <string>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "catalogue/disk_record.h"

namespace testing_support {

// Which bytes of group n's record a step may change (true: may).
std::array<bool, bbs::GroupRecord::size> group_bytes_a_step_may_change();
// Which bytes of an area of the group a step may change, as the disk's
// three options allow.
std::array<bool, bbs::AreaRecord::size> area_bytes_a_step_may_change(const catalogue::DiskRecord& disk,
                                                                      bool mount);

// The first field of group n's record that a step left wrong, or "" when
// none, from the record before the step and the disk record alone: the
// name's first 20 characters with the step's mark, the Group slot of the
// set the step applies.
std::string group_after_step_problem(const bbs::GroupRecord& before, const bbs::GroupRecord& after,
                                     const catalogue::DiskRecord& disk, bool mount);
// Likewise for an area of the group: drive and device on a mount, the name
// with its mark, the three access slots, each as the options say.
std::string area_after_step_problem(const bbs::AreaRecord& before, const bbs::AreaRecord& after,
                                    const catalogue::DiskRecord& disk, bool mount);

// A fixed change of a group record: the Group slot of `set` and a name of
// 30 characters ending in '*'. Doing it twice is doing it once.
void stamp_group(bbs::GroupRecord& g, const catalogue::DiskRecord& disk, catalogue::AttributeSet set);
// A fixed change of an area: the disk's drive and device and the three
// slots of `set`. Doing it twice is doing it once.
void stamp_area(bbs::AreaRecord& a, const catalogue::DiskRecord& disk, catalogue::AttributeSet set);

}  // namespace testing_support
