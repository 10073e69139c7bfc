// SPDX-License-Identifier: MIT
#include "testing/small_bbs.h"

#include "testing/fixtures.h"

namespace testing_support {

namespace {

// Builds the small BBS's records and the tables of writes expected from mounting and dismounting
// its disks. The values that disk() computes for each slot appear again as literal bytes in the
// online and offline constants, so a change to one needs the same change in the other. Those
// constants go through group_writes, mounted_area and dismounted_area into one list per disk and
// step, which pick() hands out and after_writes() lays over a file's bytes. The lists are built at
// start-up in the order written here, so the constants must stay above them.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Each is longer than, or exactly at, a cut: group names keep 20 characters, area names 27.
const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
const std::string name35 = "abcdefghijklmnopqrstuvwxyz012345678";
const std::string base27 = "Twenty-seven characters abc";

// Slot s of every disk: security 1000 + 257 s, flags 10+s 20+s 30+s 40+s,
// aux flags 50+s 60+s 70+s 80+s (hex).
catalogue::DiskRecord disk(std::uint16_t n, std::uint8_t drive, std::uint8_t device) {
  catalogue::DiskRecord d;
  d.set_group_number(n);
  d.set_drive_byte(drive);
  d.set_device(device);
  for (const catalogue::Slot s : catalogue::all_slots) {
    // Adding 257 raises both bytes of the level by one, so each slot differs in each byte: k = 1
    // gives 1257, or 0x04E9, stored as E9 04.
    const auto k = static_cast<std::uint8_t>(s.index());
    d.set_security(s, static_cast<std::uint16_t>(1000 + 257 * k));
    d.set_flags(s, {static_cast<std::uint8_t>(0x10 + k), static_cast<std::uint8_t>(0x20 + k),
                    static_cast<std::uint8_t>(0x30 + k), static_cast<std::uint8_t>(0x40 + k)});
    d.set_aux_flags(s, {static_cast<std::uint8_t>(0x50 + k), static_cast<std::uint8_t>(0x60 + k),
                        static_cast<std::uint8_t>(0x70 + k), static_cast<std::uint8_t>(0x80 + k)});
  }
  d.set_change_names(catalogue::choice_yes);
  d.set_change_security(catalogue::choice_yes);
  d.set_change_flags(catalogue::choice_yes);
  return d;
}

// A name field as the commands leave it: length 30, the 30 characters.
Bytes name30(std::string_view s) {
  // Braces make this one byte of value 30, not thirty bytes. Nothing pads or checks s, so callers
  // must pass exactly 30 characters.
  Bytes b{30};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// --- The table -------------------------------------------------------------
// Group record: the name's length byte and 30 characters at offset 2 and
// a zero after them at 33; security, flags and aux flags of the set's Group
// slot from 43. Area record: length and name at 4; drive letter at 47;
// device at 154; security and then flags and aux flags of the Download,
// List and Upload slots at 128, 138 and 118.

constexpr BbsFile G = BbsFile::groups, A = BbsFile::areas;
constexpr WritePart always = WritePart::always, drive = WritePart::drive, device = WritePart::device,
                    names = WritePart::names, security = WritePart::security, flags = WritePart::flags;

// Security, flags, aux flags of a slot.
const Bytes online_group = {0xE8, 0x03, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
// Slot 4: 1000 + 4 * 257 = 2028, or 0x07EC, low byte first, then the flag bytes with 4 added.
const Bytes offline_group = {0xEC, 0x07, 0x14, 0x24, 0x34, 0x44, 0x54, 0x64, 0x74, 0x84};
// An area's level and flags are kept apart because two different options decide on them; the
// group's slot is written whole whatever the options say.
const Bytes online_download_level = {0xE9, 0x04}, online_download_flags = {0x11, 0x21, 0x31, 0x41, 0x51, 0x61, 0x71, 0x81};
const Bytes online_list_level = {0xEA, 0x05}, online_list_flags = {0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x82};
const Bytes online_upload_level = {0xEB, 0x06}, online_upload_flags = {0x13, 0x23, 0x33, 0x43, 0x53, 0x63, 0x73, 0x83};
const Bytes offline_download_level = {0xED, 0x08}, offline_download_flags = {0x15, 0x25, 0x35, 0x45, 0x55, 0x65, 0x75, 0x85};
const Bytes offline_list_level = {0xEE, 0x09}, offline_list_flags = {0x16, 0x26, 0x36, 0x46, 0x56, 0x66, 0x76, 0x86};
const Bytes offline_upload_level = {0xEF, 0x0A}, offline_upload_flags = {0x17, 0x27, 0x37, 0x47, 0x57, 0x67, 0x77, 0x87};

// The name takes bytes 2 to 32, its length included, which puts the zero at 33.
std::vector<RecordWrite> group_writes(unsigned n, std::string_view name, const Bytes& access) {
  return {{G, n, 2, name30(name), always}, {G, n, 33, {0}, always}, {G, n, 43, access, always}};
}

// Each slot is a 2-byte level with 8 flag bytes right after it, so the three fill bytes 118 to 147
// without a gap, in the order Upload, Download, List.
std::vector<RecordWrite> mounted_area(unsigned k, std::string_view name, std::uint8_t letter, std::uint8_t dev) {
  return {{A, k, 47, {letter}, drive},
          {A, k, 154, {dev}, device},
          {A, k, 4, name30(name), names},
          {A, k, 128, online_download_level, security},
          {A, k, 130, online_download_flags, flags},
          {A, k, 138, online_list_level, security},
          {A, k, 140, online_list_flags, flags},
          {A, k, 118, online_upload_level, security},
          {A, k, 120, online_upload_flags, flags}};
}

// Has no entry for drive or device: a dismount leaves bytes 47 and 154 as they were.
std::vector<RecordWrite> dismounted_area(unsigned k, std::string_view name) {
  return {{A, k, 4, name30(name), names},
          {A, k, 128, offline_download_level, security},
          {A, k, 130, offline_download_flags, flags},
          {A, k, 138, offline_list_level, security},
          {A, k, 140, offline_list_flags, flags},
          {A, k, 118, offline_upload_level, security},
          {A, k, 120, offline_upload_flags, flags}};
}

std::vector<RecordWrite> joined(std::initializer_list<std::vector<RecordWrite>> parts) {
  std::vector<RecordWrite> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<RecordWrite> mount_1 = joined({
    group_writes(1, "Alpha                         ", online_group),
    mounted_area(5, "Other group                   ", 'A', 1),
});
// Area 4 is here through its second alternative group, though its main group is 7. Its old " **"
// gives way to three blanks, and the empty name of area 1 becomes 30 blanks.
const std::vector<RecordWrite> mount_3 = joined({
    group_writes(3, "ABCDEFGHIJKLMNOPQRST          ", online_group),
    mounted_area(1, "                              ", 'B', 2),
    mounted_area(2, "Ten chars!                    ", 'B', 2),
    mounted_area(3, "abcdefghijklmnopqrstuvwxyz0   ", 'B', 2),
    mounted_area(4, "Twenty-seven characters abc   ", 'B', 2),
    mounted_area(6, "Twenty-seven characters abc   ", 'B', 2),
});
// Holds the flags writes too, although disks() sets that option to No for group 4; a test using
// the stored options must pass flags = false to after_writes().
const std::vector<RecordWrite> mount_4 = joined({
    group_writes(4, "Shelf disk                    ", online_group),
    mounted_area(7, "Group four                    ", 'C', 3),
});
const std::vector<RecordWrite> dismount_1 = joined({
    group_writes(1, "Alpha                (Offline)", offline_group),
    dismounted_area(5, "Other group                 **"),
});
// The group's mark takes characters 21 to 30, an area's the last three, 28 to 30.
const std::vector<RecordWrite> dismount_3 = joined({
    group_writes(3, "ABCDEFGHIJKLMNOPQRST (Offline)", offline_group),
    dismounted_area(1, "                            **"),
    dismounted_area(2, "Ten chars!                  **"),
    dismounted_area(3, "abcdefghijklmnopqrstuvwxyz0 **"),
    dismounted_area(4, "Twenty-seven characters abc **"),
    dismounted_area(6, "Twenty-seven characters abc **"),
});
// The group name is the one groups() starts with: a mark already there is not added again.
const std::vector<RecordWrite> dismount_4 = joined({
    group_writes(4, "Shelf disk           (Offline)", offline_group),
    dismounted_area(7, "Group four                  **"),
});

// The result is a reference to a list that lives as long as the program; a group that is no disk
// gets the empty one.
const std::vector<RecordWrite>& pick(std::uint16_t group, const std::vector<RecordWrite>& one,
                                     const std::vector<RecordWrite>& three, const std::vector<RecordWrite>& four) {
  static const std::vector<RecordWrite> none;
  return group == 1 ? one : group == 3 ? three : group == 4 ? four : none;
}

}  // namespace

std::vector<bbs::GroupRecord> SmallBbs::groups() {
  return {make_group("Alpha", 10, {1, 2, 3, 4}, {5, 6, 7, 8}, 0x41), empty_group(0x62),
          make_group(name25, 20, {9, 9, 9, 9}, {8, 8, 8, 8}, 0x13),
          make_group("Shelf disk" + blanks(10) + " (Offline)", 30, {0, 0, 0, 1}, {0, 0, 1, 0}, 0x27)};
}

// Position plus one is the area number used in the tables. Area 8 belongs to group 0 and appears
// in none of them, so its bytes must stay as they are.
std::vector<bbs::AreaRecord> SmallBbs::areas() {
  return {make_area(AreaShape{"", 3, {0, 0, 0}, "C:\\EMPTY", 0x11}),
          make_area(AreaShape{"Ten chars!", 3, {0, 0, 0}, "C:\\TEN", 0x22}),
          make_area(AreaShape{name35, 3, {0, 0, 0}, "D:\\LONG", 0x33}),
          make_area(AreaShape{base27 + " **", 7, {0, 3, 0}, "E:\\ALT", 0x44}),
          make_area(AreaShape{"Other group", 1, {0, 0, 0}, "C:\\OTHER", 0x55}),
          make_area(AreaShape{base27 + "   ", 3, {0, 0, 0}, "", 0x66}),
          make_area(AreaShape{"Group four", 4, {0, 0, 0}, "F:\\FOUR", 0x77}),
          make_area(AreaShape{"Nobody's", 0, {0, 0, 0}, "C:\\NONE", 0x08})};
}

std::vector<catalogue::DiskRecord> SmallBbs::disks() {
  std::vector<catalogue::DiskRecord> d = {disk(1, 'A', 1), disk(3, 'B', 2), disk(4, 'C', 3)};
  // Index 2 is the disk of group 4.
  d[2].set_change_flags(catalogue::choice_no);
  return d;
}

Bytes SmallBbs::groups_before() { return concat(groups()); }
Bytes SmallBbs::areas_before() { return concat(areas()); }
Bytes SmallBbs::disks_before() { return concat(disks()); }

// Takes the name from the table's write at offset 2, skipping the length byte; a group that is no
// disk gives "".
std::string SmallBbs::group_name_after(std::uint16_t group, bool mount) {
  for (const RecordWrite& w : mount ? mount_writes(group) : dismount_writes(group))
    if (w.file == BbsFile::groups && w.offset == 2) return std::string(w.bytes.begin() + 1, w.bytes.end());
  return {};
}

// Both directories exist by now, as members are constructed before this body runs.
SmallBbs::SmallBbs(bool with_disks) {
  write_bytes(groups_path(), groups_before());
  write_bytes(areas_path(), areas_before());
  if (with_disks) write_bytes(disks_path(), disks_before());
}

const std::vector<RecordWrite>& mount_writes(std::uint16_t group) { return pick(group, mount_1, mount_3, mount_4); }
const std::vector<RecordWrite>& dismount_writes(std::uint16_t group) {
  return pick(group, dismount_1, dismount_3, dismount_4);
}

// Works on its own copy of the bytes, so the caller's image can serve again for another step.
Bytes after_writes(Bytes before, BbsFile file, const std::vector<RecordWrite>& writes, const WriteOptions& o) {
  const std::size_t size = file == BbsFile::groups ? bbs::GroupRecord::size : bbs::AreaRecord::size;
  for (const RecordWrite& w : writes) {
    if (w.file != file) continue;
    Bytes bytes = w.bytes;
    // In these cases continue drops the write and goes to the next one, while break goes on to the
    // copy below.
    switch (w.part) {
      case WritePart::always: break;
      case WritePart::drive:
        // An unset drive does not equal a blank, so the table's letter stays; only a blank given
        // in the options drops the write.
        if (o.drive == ' ') continue;
        if (o.drive) bytes = {*o.drive};
        break;
      case WritePart::device: if (o.device) bytes = {*o.device}; break;
      case WritePart::names: if (!o.names) continue; break;
      case WritePart::security: if (!o.security) continue; break;
      case WritePart::flags: if (!o.flags) continue; break;
    }
    // A pass ends at the last whole record of a cut file.
    if (w.record * size > before.size()) continue;
    // Records count from 1, so record 1 starts at byte 0; a record number of 0 would wrap round.
    const std::size_t at = (w.record - 1) * size + w.offset;
    std::copy(bytes.begin(), bytes.end(), before.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return before;
}

}  // namespace testing_support
