// SPDX-License-Identifier: MIT
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "bbs/paths.h"
#include "bbs/record_file.h"

namespace catalogue {

DiskRecord DiskRecord::new_entry(std::uint16_t group_number, const bbs::GroupRecord& group) {
  DiskRecord d;
  d.set_group_number(group_number);
  d.set_drive(' ');
  d.set_device(0);
  for (const Slot s : all_slots) {
    d.set_security(s, group.security());
    d.set_flags(s, group.flags());
    d.set_aux_flags(s, group.aux_flags());
  }
  d.set_change_names(choice_yes);
  d.set_change_security(choice_yes);
  d.set_change_flags(choice_no);
  return d;
}

std::string make_label(std::uint16_t group_number, const std::string& name) {
  // By hand rather than through snprintf: start-up makes one per group.
  std::string label(label_length, ' ');
  std::size_t at = 6;
  unsigned n = group_number;
  do {
    label[at--] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  label[7] = ')';
  name.copy(label.data() + label_name_position, label_length - label_name_position);
  return label;
}

std::uint16_t label_group_number(const std::string& label) {
  unsigned n = 0;
  for (std::size_t i = 2; i <= 6 && i < label.size(); ++i) {
    char c = label[i];
    if (c >= '0' && c <= '9') n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<std::uint16_t>(n);
}

std::string Catalogue::disks_path() const { return bbs::resolve_in_dir(start_dir, "DISKS.DAT"); }

void load_groups(Catalogue& cat, Reporter& reporter) {
  cat.groups.clear();
  cat.disks.clear();
  const std::string path = bbs::group_file_path(cat.system_dir);
  std::vector<GroupEntry> groups;
  std::vector<DiskRecord> disks;
  // Room for every record the file can hold, so that nothing is moved as
  // the lists grow.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const auto records = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) / bbs::GroupRecord::size,
                                                 bbs::max_group_records);
    groups.reserve(records);
    disks.reserve(records);
  }
  bbs::Status s = bbs::read_groups(path, [&](std::uint16_t n, const bbs::GroupRecord& rec) {
    if (rec.is_empty()) return;
    groups.push_back(GroupEntry{0, make_label(n, rec.name())});
    disks.push_back(DiskRecord::new_entry(n, rec));
  });
  if (s.failed()) {
    // A half-read list would drop the disks past the failure at the next save.
    reporter.report(s->message());
    return;
  }
  cat.groups = std::move(groups);
  cat.disks = std::move(disks);
}

void load_disks(Catalogue& cat, Reporter& reporter) {
  const std::string path = cat.disks_path();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return;  // first run
  std::string data;
  if (bbs::Errno e = bbs::read_whole_file(path, &data)) {
    // It exists, so the next save would overwrite it: say so now.
    reporter.report(bbs::failure(bbs::Failure::Kind::open, path, e).message());
    return;
  }
  // The entry of each group number, built once: a record finds its group
  // in one step whatever the number of disks.
  constexpr std::uint32_t no_entry = UINT32_MAX;
  std::vector<std::uint32_t> entry_of(std::size_t{UINT16_MAX} + 1, no_entry);
  for (std::size_t i = 0; i < cat.disks.size(); ++i) {
    std::uint32_t& e = entry_of[cat.disks[i].group_number()];
    if (e == no_entry) e = static_cast<std::uint32_t>(i);
  }
  const std::size_t whole = data.size() / DiskRecord::size;
  for (std::size_t r = 0; r < whole; ++r) {
    DiskRecord rec(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(data.data()) + r * DiskRecord::size, DiskRecord::size));
    const std::uint32_t i = entry_of[rec.group_number()];
    if (i == no_entry) continue;
    cat.groups[i].disk_tag = 1;
    if (!cat.groups[i].label.empty()) cat.groups[i].label[0] = static_cast<char>(rec.drive());
    rec.clear_reserved();
    cat.disks[i] = rec;
  }
}

std::vector<std::uint8_t> disks_file_bytes(const Catalogue& cat) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < cat.groups.size() && i < cat.disks.size(); ++i) {
    if (cat.groups[i].disk_tag == 0) continue;
    DiskRecord rec = cat.disks[i];
    rec.clear_reserved();
    out.insert(out.end(), rec.bytes().begin(), rec.bytes().end());
  }
  return out;
}

bool save_disks(const Catalogue& cat, Reporter& reporter) {
  const std::vector<std::uint8_t> out = disks_file_bytes(cat);

  const std::string target = cat.disks_path();
  // Keep the permissions of the file being replaced.
  unsigned mode = 0644;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    // Replacing by rename would get past a file that may not be written.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS)) {
      reporter.report(bbs::failure(bbs::Failure::Kind::open, target, errno).message());
      return false;
    }
  }

  bbs::File tmp;
  std::string tmp_path;
  bbs::Errno e = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp_path = cat.start_dir + "/DISKS.DAT." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    e = tmp.open(tmp_path, bbs::File::Mode::create_exclusive, mode);
    if (e != EEXIST) break;
  }
  if (e) {
    reporter.report(bbs::failure(bbs::Failure::Kind::open, target, e).message());
    return false;
  }
  auto abandon = [&](bbs::Failure::Kind kind, bbs::Errno err) {
    // Clean-up after the failure being reported; its own failures add nothing.
    (void)tmp.close();
    (void)bbs::remove_file(tmp_path);
    reporter.report(bbs::failure(kind, target, err).message());
    return false;
  };
  if (!out.empty())
    if ((e = tmp.write(out.data(), out.size()))) return abandon(bbs::Failure::Kind::write, e);
  if ((e = tmp.sync())) return abandon(bbs::Failure::Kind::write, e);
  if ((e = tmp.close())) return abandon(bbs::Failure::Kind::write, e);
  if ((e = bbs::rename_file(tmp_path, target))) return abandon(bbs::Failure::Kind::replace, e);
  return true;
}

void PrintTo(AttributeSet set, std::ostream* os) { *os << (set == AttributeSet::online ? "online" : "offline"); }

void PrintTo(const Slot& slot, std::ostream* os) {
  static constexpr const char* names[] = {"Group", "Download", "List", "Upload"};
  PrintTo(slot.set, os);
  *os << ' ' << names[static_cast<std::size_t>(slot.access)];
}

void PrintTo(const DiskRecord& d, std::ostream* os) {
  *os << "DiskRecord{group " << d.group_number() << ", drive '" << static_cast<char>(d.drive()) << "', device "
      << unsigned{d.device()} << ", names " << d.change_names() << ", security " << d.change_security()
      << ", flags " << d.change_flags();
  for (const Slot s : all_slots) {
    *os << "; ";
    PrintTo(s, os);
    *os << ' ' << d.security(s) << std::hex;
    for (const std::uint8_t b : d.flags(s)) *os << ' ' << unsigned{b};
    *os << " /";
    for (const std::uint8_t b : d.aux_flags(s)) *os << ' ' << unsigned{b};
    *os << std::dec;
  }
  *os << "}";
  bbs::print_record_bytes(d.bytes(), os);
}

}  // namespace catalogue
