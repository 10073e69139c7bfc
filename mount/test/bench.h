// SPDX-License-Identifier: MIT
// A small BBS for the mount tests: FGROUPS.RA, FILES.RA and DISKS.DAT in
// temporary directories, loaded into a catalogue, and builders of the bytes
// the files must hold afterwards. The expected names are spelled out here
// rather than computed, so the tests do not restate the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "catalogue/catalogue.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"
#include "catalogue/testing/recording_reporter.h"

namespace mount::test {

using catalogue::DiskRecord;
using testing_support::AreaSpec;
using testing_support::concat;
using testing_support::read_bytes;
using testing_support::write_bytes;

using Bytes = std::vector<std::uint8_t>;

using Recorder = catalogue::testing::RecordingReporter;
constexpr catalogue::AttributeSet online_set = catalogue::AttributeSet::online;
constexpr catalogue::AttributeSet offline_set = catalogue::AttributeSet::offline;

inline std::string blanks(std::size_t n) { return std::string(n, ' '); }

const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
const std::string name35 = "abcdefghijklmnopqrstuvwxyz012345678";

// Group records 1, 3 and 4 are used (2 is empty); catalogue indices 0, 1, 2.
struct GroupFixture {
  bbs::GroupRecord record;
  std::string online_name, offline_name;  // the 30 characters after a mount / dismount
};
inline std::vector<GroupFixture> group_fixtures() {
  return {
      {testing_support::make_group("Alpha", 10, {1, 2, 3, 4}, {5, 6, 7, 8}, 0x41), "Alpha" + blanks(25),
       "Alpha" + blanks(15) + " (Offline)"},
      {testing_support::empty_group(0x62), "", ""},
      {testing_support::make_group(name25, 20, {9, 9, 9, 9}, {8, 8, 8, 8}, 0x13), "ABCDEFGHIJKLMNOPQRST" + blanks(10),
       "ABCDEFGHIJKLMNOPQRST (Offline)"},
      {testing_support::make_group("Shelf disk" + blanks(10) + " (Offline)", 30, {0, 0, 0, 1}, {0, 0, 1, 0}, 0x27),
       "Shelf disk" + blanks(20), "Shelf disk" + blanks(10) + " (Offline)"},
  };
}

struct AreaFixture {
  AreaSpec shape;
  std::string online_name, offline_name;
};
inline std::vector<AreaFixture> area_fixtures() {
  const std::string base27 = "Twenty-seven characters abc";
  return {
      {AreaSpec{"", 3, {0, 0, 0}, "C:\\EMPTY", 0x11}, blanks(30), blanks(27) + " **"},
      {AreaSpec{"Ten chars!", 3, {0, 0, 0}, "C:\\TEN", 0x22}, "Ten chars!" + blanks(20),
       "Ten chars!" + blanks(17) + " **"},
      {AreaSpec{name35, 3, {0, 0, 0}, "D:\\LONG", 0x33}, name35.substr(0, 27) + "   ",
       name35.substr(0, 27) + " **"},
      // Belongs to group 3 only through its second alternative group.
      {AreaSpec{base27 + " **", 7, {0, 3, 0}, "E:\\ALT", 0x44}, base27 + "   ", base27 + " **"},
      {AreaSpec{"Other group", 1, {0, 0, 0}, "C:\\OTHER", 0x55}, "Other group" + blanks(19),
       "Other group" + blanks(16) + " **"},
      // No path: matched all the same.
      {AreaSpec{base27 + "   ", 3, {0, 0, 0}, "", 0x66}, base27 + "   ", base27 + " **"},
      {AreaSpec{"Group four", 4, {0, 0, 0}, "F:\\FOUR", 0x77}, "Group four" + blanks(20),
       "Group four" + blanks(17) + " **"},
      {AreaSpec{"Nobody's", 0, {0, 0, 0}, "C:\\NONE", 0x08}, "", ""},
  };
}

// Which fixture areas belong to which group number.
inline std::vector<std::size_t> areas_of_group(std::uint16_t n) {
  switch (n) {
    case 1: return {4};
    case 3: return {0, 1, 2, 3, 5};
    case 4: return {6};
    default: return {};
  }
}

// A disk whose slots all differ, so a wrong slot shows.
inline DiskRecord make_disk(std::uint16_t n, std::uint8_t drive, std::uint8_t device) {
  DiskRecord d;
  d.set_group_number(n);
  d.set_drive(drive);
  d.set_device(device);
  for (const catalogue::Slot s : catalogue::all_slots) {
    const auto b = static_cast<std::uint8_t>(s.index());
    d.set_security(s, static_cast<std::uint16_t>(1000 + 257 * s.index()));
    d.set_flags(s, {static_cast<std::uint8_t>(0x10 + b), static_cast<std::uint8_t>(0x20 + b),
                    static_cast<std::uint8_t>(0x30 + b), static_cast<std::uint8_t>(0x40 + b)});
    d.set_aux_flags(s, {static_cast<std::uint8_t>(0x50 + b), static_cast<std::uint8_t>(0x60 + b),
                        static_cast<std::uint8_t>(0x70 + b), static_cast<std::uint8_t>(0x80 + b)});
  }
  d.set_change_names(catalogue::choice_yes);
  d.set_change_security(catalogue::choice_yes);
  d.set_change_flags(catalogue::choice_yes);
  return d;
}

// A label as a mount or dismount leaves it: 39 characters.
inline std::string label_of(char drive, unsigned n, const std::string& name30) {
  char head[16];
  std::snprintf(head, sizeof head, "%c %5u) ", drive, n);
  return head + name30;
}

inline void put_u16(Bytes& b, std::size_t off, unsigned v) {
  b.at(off) = static_cast<std::uint8_t>(v & 0xFF);
  b.at(off + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void put_text(Bytes& b, std::size_t off, const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) b.at(off + i) = static_cast<std::uint8_t>(s[i]);
}
inline void put_quad(Bytes& b, std::size_t off, const bbs::FlagBytes& q) {
  for (std::size_t i = 0; i < 4; ++i) b.at(off + i) = q[i];
}

// Group record bytes after a rewrite with `name30` and the Group slot.
inline Bytes rewritten_group(const bbs::GroupRecord& before, const std::string& name30, const DiskRecord& d,
                             catalogue::AttributeSet set) {
  const catalogue::Slot slot{set, catalogue::Access::group};
  Bytes b(before.bytes().begin(), before.bytes().end());
  b[2] = 30;
  put_text(b, 3, name30);
  b[33] = 0;
  put_u16(b, 43, d.security(slot));
  put_quad(b, 45, d.flags(slot));
  put_quad(b, 49, d.aux_flags(slot));
  return b;
}

struct AreaChange {
  const std::string* name30 = nullptr;
  bool place = false;  // drive and device of the disk
  bool security = false, flags = false;
  catalogue::AttributeSet set = catalogue::AttributeSet::online;
};

inline Bytes changed_area(const bbs::AreaRecord& before, const DiskRecord& d, const AreaChange& c) {
  Bytes b(before.bytes().begin(), before.bytes().end());
  if (c.name30) {
    b[4] = 30;
    put_text(b, 5, *c.name30);
  }
  if (c.place) {
    if (d.drive() != ' ') b[47] = d.drive();  // a blank drive keeps the path's
    b[154] = d.device();
  }
  // download, list, upload blocks and their slots
  const std::size_t block[3] = {128, 138, 118};
  const catalogue::Access access[3] = {catalogue::Access::download, catalogue::Access::list,
                                       catalogue::Access::upload};
  for (int i = 0; i < 3; ++i) {
    const catalogue::Slot slot{c.set, access[i]};
    if (c.security) put_u16(b, block[i], d.security(slot));
    if (c.flags) {
      put_quad(b, block[i] + 2, d.flags(slot));
      put_quad(b, block[i] + 6, d.aux_flags(slot));
    }
  }
  return b;
}

struct Bench {
  testing_support::TempDir bbs, start;
  catalogue::Catalogue cat;
  Recorder reporter;
  std::vector<GroupFixture> groups = group_fixtures();
  std::vector<AreaFixture> areas = area_fixtures();
  std::vector<bbs::AreaRecord> area_records;
  std::vector<DiskRecord> stored_disks;

  // Groups 1, 3 and 4 are disks, stored with drives A, B and C.
  Bench() {
    std::vector<bbs::GroupRecord> g;
    for (const auto& f : groups) g.push_back(f.record);
    write_bytes(group_path(), concat(g));
    for (const auto& a : areas) area_records.push_back(testing_support::make_area(a.shape));
    write_bytes(area_path(), concat(area_records));
    stored_disks = {make_disk(1, 'A', 1), make_disk(3, 'B', 2), make_disk(4, 'C', 3)};
    stored_disks[2].set_change_flags(catalogue::choice_no);
    write_bytes(disks_path(), concat(stored_disks));
    cat.system_dir = bbs.path();
    cat.start_dir = start.path();
    catalogue::load_groups(cat, reporter);
    catalogue::load_disks(cat, reporter);
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_EQ(cat.group_count(), 3u);
  }

  std::string group_path() const { return bbs.file("FGROUPS.RA"); }
  std::string area_path() const { return bbs.file("FILES.RA"); }
  std::string disks_path() const { return start.file("DISKS.DAT"); }

  Bytes group_file() const { return read_bytes(group_path()); }
  Bytes area_file() const { return read_bytes(area_path()); }
  Bytes disk_file() const { return read_bytes(disks_path()); }

  // FGROUPS.RA with record `n` replaced.
  Bytes groups_with(std::uint16_t n, const Bytes& record) const {
    Bytes all;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const auto& r = groups[i].record.bytes();
      if (i + 1 == n)
        all.insert(all.end(), record.begin(), record.end());
      else
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  }

  // FILES.RA with every area of group `n` changed as `c` says (c.name30 is
  // taken from the fixture: online or offline name).
  Bytes areas_with(std::uint16_t n, const DiskRecord& d, AreaChange c, bool names, bool online) const {
    std::vector<Bytes> recs;
    for (const auto& r : area_records) recs.emplace_back(r.bytes().begin(), r.bytes().end());
    for (std::size_t i : areas_of_group(n)) {
      AreaChange ci = c;
      ci.name30 = names ? (online ? &areas[i].online_name : &areas[i].offline_name) : nullptr;
      recs[i] = changed_area(area_records[i], d, ci);
    }
    Bytes all;
    for (const auto& r : recs) all.insert(all.end(), r.begin(), r.end());
    return all;
  }
};

}  // namespace mount::test
