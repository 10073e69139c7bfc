// SPDX-License-Identifier: MIT
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "bbs/replace_file.h"

namespace catalogue {

// Fills the in-memory tables of groups and disks, and reads, writes and removes the DISKS.DAT that
// marks which groups are disks. load_groups has to run before load_disks, which matches records to
// its entries by group number and takes its read limit from the last of them. Reading, saving and
// removing all find the file through open_start_dir and entry_name, so they agree on the directory
// and the spelling. disks_path only names the file in failures.
DiskRecord DiskRecord::new_entry(std::uint16_t group_number, const bbs::GroupRecord& group) {
  DiskRecord d;
  d.set_group_number(group_number);
  d.set_drive(Drive());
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

std::string record_name_of(const bbs::GroupRecord& rec) {
  return std::string(1, static_cast<char>(rec.name_length())) + rec.name();
}

std::string Catalogue::disks_path() const { return bbs::resolve_in_dir(start_dir, "DISKS.DAT"); }

namespace {

constexpr const char* disks_name = "DISKS.DAT";

bbs::Failure disks_failure(bbs::Failure::Kind kind, const Catalogue& cat, bbs::Errno e) {
  return bbs::catalogue_failure(kind, cat.disks_path(), e);
}

// The start directory: the one held since start-up, or opened by its path.
// A failure names DISKS.DAT, the file the caller was after.
bbs::Status open_start_dir(const Catalogue& cat, bbs::Dir* out) {
  if (cat.start_dir_fd >= 0) {
    *out = bbs::Dir(cat.start_dir_fd, false);
    return {};
  }
  const int fd = ::open(cat.start_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const bbs::Errno e = errno;
    return disks_failure(bbs::Failure::Kind::open, cat, e);
  }
  *out = bbs::Dir(fd, true);
  return {};
}

// DISKS.DAT's entry in the directory (bbs::entry_name_in): DOS emulators
// often keep names in lower case.
bbs::Errno entry_name(int dir_fd, std::string* found) { return bbs::entry_name_in(dir_fd, ".", disks_name, found); }

}  // namespace

bbs::Status load_groups(Catalogue& cat) {
  cat.entries.clear();
  const std::string path = bbs::group_file_path(cat.system_dir);
  std::vector<Entry> entries;
  // Room for every record the file can hold, so that nothing is moved as
  // the list grows.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const auto records = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) / bbs::GroupRecord::size,
                                                 bbs::max_group_records);
    entries.reserve(records);
  }
  bbs::Status s = bbs::read_groups(path, [&](std::uint16_t n, const bbs::GroupRecord& rec) {
    if (rec.is_empty()) return;
    entries.push_back(Entry{GroupEntry{0, n, rec.name(), {record_name_of(rec)}}, DiskRecord::new_entry(n, rec)});
  });
  // RA unset: the root was tried, as the files' paths then say, but what is
  // wrong is the setting.
  if (s.failed() && s->kind == bbs::Failure::Kind::open && cat.system_dir.empty())
    return bbs::failure(bbs::Failure::Kind::no_system_dir, path, 0);
  // A half-read list would drop the disks past the failure at the next save.
  if (s.failed()) return s;
  cat.entries = std::move(entries);
  return {};
}

bbs::Status load_disks(Catalogue& cat) {
  bbs::Dir dir;
  if (bbs::Status s = open_start_dir(cat, &dir); s.failed()) {
    if (s->error == ENOENT) return {};
    return s;
  }
  std::string name;
  if (bbs::Errno e = entry_name(dir.fd(), &name)) return disks_failure(bbs::Failure::Kind::open, cat, e);
  struct stat st;
  if (::fstatat(dir.fd(), name.c_str(), &st, 0) != 0 && errno == ENOENT) return {};  // first run
  std::string data;
  // It exists, so the next save would overwrite it: say so now.
  if (bbs::Errno e = bbs::read_whole_file_at(dir.fd(), name, &data, disks_read_limit()))
    return disks_failure(bbs::Failure::Kind::open, cat, e);
  // The entry of each group number up to the last one, built once: a
  // record finds its group in one step whatever the number of disks. Sized
  // to the catalogue, so that a small one does not fill 256 KiB.
  constexpr std::uint32_t no_entry = UINT32_MAX;
  const std::size_t last_group = cat.entries.empty() ? 0 : cat.entries.back().disk.group_number();
  std::vector<std::uint32_t> entry_of(last_group + 1, no_entry);
  for (std::size_t i = 0; i < cat.entries.size(); ++i) {
    std::uint32_t& e = entry_of[cat.entries[i].disk.group_number()];
    if (e == no_entry) e = static_cast<std::uint32_t>(i);
  }
  const std::size_t whole = data.size() / DiskRecord::size;
  for (std::size_t r = 0; r < whole; ++r) {
    DiskRecord rec(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(data.data()) + r * DiskRecord::size, DiskRecord::size));
    if (rec.group_number() >= entry_of.size()) continue;
    const std::uint32_t i = entry_of[rec.group_number()];
    if (i == no_entry) continue;
    Entry& entry = cat.entries[i];
    entry.group.disk_tag = 1;
    // Kept as the form would keep it, so every save and every mount
    // writes the drive the screens show.
    rec.set_drive(rec.drive());
    entry.group.drive_shown = rec.drive().byte();
    rec.clear_reserved();
    entry.disk = rec;
  }
  return {};
}

std::uint64_t disks_read_limit() { return std::uint64_t{bbs::max_group_records} * DiskRecord::size; }

std::vector<std::uint8_t> disks_file_bytes(const Catalogue& cat) {
  std::vector<std::uint8_t> out;
  for (const Entry& entry : cat.entries) {
    if (entry.group.disk_tag == 0) continue;
    DiskRecord rec = entry.disk;
    rec.clear_reserved();
    out.insert(out.end(), rec.bytes().begin(), rec.bytes().end());
  }
  return out;
}

bbs::Errno open_disks_home(const Catalogue& cat, int* fd) {
  bbs::Dir dir;
  if (bbs::Status s = open_start_dir(cat, &dir); s.failed()) return s->error;
  std::string name;
  if (bbs::Errno e = entry_name(dir.fd(), &name)) return e;
  return bbs::open_target_dir(dir.fd(), name, fd);
}

bbs::Status save_disks(const Catalogue& cat) { return replace_disks_file(cat, disks_file_bytes(cat)); }

bbs::Status replace_disks_file(const Catalogue& cat, std::span<const std::uint8_t> out) {
  bbs::Dir dir;
  if (bbs::Status s = open_start_dir(cat, &dir); s.failed()) return s;
  std::string name;
  if (bbs::Errno e = entry_name(dir.fd(), &name)) return disks_failure(bbs::Failure::Kind::open, cat, e);
  // The path disks_path() gives, without listing the directory again.
  return bbs::as_catalogues(bbs::replace_file(dir.fd(), name, out, cat.start_dir + "/" + name));
}

bbs::Errno find_disks_home(const Catalogue& cat, DisksHome* home) {
  bbs::Dir start;
  if (bbs::Status s = open_start_dir(cat, &start); s.failed()) return s->error ? s->error : EIO;
  bool exists = false;
  std::string name;
  if (bbs::Errno e = entry_name(start.fd(), &name)) return e;
  return bbs::follow_links(start.fd(), name, &home->dir, &home->name, &exists);
}

bbs::Errno read_disks_file(const Catalogue& cat, std::optional<std::vector<std::uint8_t>>* bytes) {
  bytes->reset();
  bbs::Dir start, dir;
  if (bbs::Status s = open_start_dir(cat, &start); s.failed()) return s->error ? s->error : EIO;
  std::string entry, name;
  bool exists = false;
  if (bbs::Errno e = entry_name(start.fd(), &entry)) return e;
  if (bbs::Errno e = bbs::follow_links(start.fd(), entry, &dir, &name, &exists)) return e;
  if (!exists) return 0;
  std::string data;
  if (bbs::Errno e = bbs::read_whole_file_at(dir.fd(), name, &data)) return e;
  *bytes = std::vector<std::uint8_t>(data.begin(), data.end());
  return 0;
}

bbs::Status remove_disks_file(const Catalogue& cat) {
  bbs::Dir start, dir;
  if (bbs::Status s = open_start_dir(cat, &start); s.failed()) return s;
  std::string entry, name;
  bool exists = false;
  if (bbs::Errno e = entry_name(start.fd(), &entry)) return disks_failure(bbs::Failure::Kind::open, cat, e);
  if (bbs::Errno e = bbs::follow_links(start.fd(), entry, &dir, &name, &exists))
    return disks_failure(bbs::Failure::Kind::open, cat, e);
  if (!exists) return {};
  if (bbs::Errno e = bbs::remove_file_at(dir.fd(), name))
    return disks_failure(bbs::Failure::Kind::replace, cat, e);
  if (bbs::Errno e = bbs::sync_dir(dir.fd())) return disks_failure(bbs::Failure::Kind::write, cat, e);
  return {};
}

std::size_t remove_save_leftovers(const Catalogue& cat) {
  DisksHome home;
  if (find_disks_home(cat, &home) != 0) return 0;
  // Tidying only: a directory that cannot be listed keeps its leftovers.
  std::vector<std::string> names;
  if (bbs::list_dir(home.dir_fd(), ".", &names) != 0) return 0;
  // NAME.<pid>.<n>.tmp, as the save names its temporary files.
  const std::string prefix = home.name + ".";
  std::vector<std::string> stale;
  for (const std::string& n : names) {
    if (n.size() <= prefix.size() + 4 || n.compare(0, prefix.size(), prefix) != 0 ||
        n.compare(n.size() - 4, 4, ".tmp") != 0)
      continue;
    const std::string mid = n.substr(prefix.size(), n.size() - prefix.size() - 4);
    const std::size_t dot = mid.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == mid.size()) continue;
    const std::string pid = mid.substr(0, dot), attempt = mid.substr(dot + 1);
    auto digits = [](const std::string& x) { return x.find_first_not_of("0123456789") == std::string::npos; };
    if (!digits(pid) || !digits(attempt) || pid.size() > 9) continue;
    const pid_t p = static_cast<pid_t>(std::stol(pid));
    if (p == ::getpid() || (::kill(p, 0) != 0 && errno == ESRCH)) stale.push_back(n);
  }
  std::size_t removed = 0;
  for (const std::string& n : stale)
    if (bbs::remove_file_at(home.dir_fd(), n) == 0) ++removed;
  if (removed > 0) (void)bbs::sync_dir(home.dir_fd());
  return removed;
}

void PrintTo(AttributeSet set, std::ostream* os) { *os << (set == AttributeSet::online ? "online" : "offline"); }

void PrintTo(const Slot& slot, std::ostream* os) {
  // Indexed by the value of Access, so the order has to follow that enum.
  static constexpr const char* names[] = {"Group", "Download", "List", "Upload"};
  PrintTo(slot.set, os);
  *os << ' ' << names[static_cast<std::size_t>(slot.access)];
}

void PrintTo(const DiskRecord& d, std::ostream* os) {
  *os << "DiskRecord{group " << d.group_number() << ", drive '" << static_cast<char>(d.drive_byte()) << "', device "
      << unsigned{d.device()} << ", names " << d.change_names() << ", security " << d.change_security()
      << ", flags " << d.change_flags();
  for (const Slot s : all_slots) {
    *os << "; ";
    PrintTo(s, os);
    *os << ' ' << d.security(s) << std::hex;
    // unsigned makes the byte print as a number, not a character.
    for (const std::uint8_t b : d.flags(s)) *os << ' ' << unsigned{b};
    *os << " /";
    for (const std::uint8_t b : d.aux_flags(s)) *os << ' ' << unsigned{b};
    *os << std::dec;
  }
  *os << "}";
  // The raw bytes also show the reserved ones, which the fields above leave out.
  bbs::print_record_bytes(d.bytes(), os);
}

}  // namespace catalogue
