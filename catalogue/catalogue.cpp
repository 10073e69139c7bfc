// SPDX-License-Identifier: MIT
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ostream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bbs/paths.h"
#include "bbs/record_file.h"

namespace catalogue {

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

std::string record_name_of(const bbs::GroupRecord& rec) {
  return std::string(1, static_cast<char>(rec.name_length())) + rec.name();
}

std::string Catalogue::disks_path() const { return bbs::resolve_in_dir(start_dir, "DISKS.DAT"); }

namespace {

constexpr const char* disks_name = "DISKS.DAT";
constexpr int max_link_hops = 40;

// A directory descriptor, owned or borrowed.
class Dir {
 public:
  Dir() = default;
  Dir(int fd, bool owned) : fd_(fd), owned_(owned) {}
  Dir(Dir&& o) noexcept : fd_(o.fd_), owned_(o.owned_) { o.owned_ = false; }
  Dir& operator=(Dir&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      owned_ = o.owned_;
      o.owned_ = false;
    }
    return *this;
  }
  ~Dir() { reset(); }
  int fd() const { return fd_; }

 private:
  void reset() {
    if (owned_) ::close(fd_);
    owned_ = false;
  }
  int fd_ = -1;
  bool owned_ = false;
};

// The start directory: the one held since start-up, or opened by its path.
bbs::Errno open_start_dir(const Catalogue& cat, Dir* out) {
  if (cat.start_dir_fd >= 0) {
    *out = Dir(cat.start_dir_fd, false);
    return 0;
  }
  const int fd = ::open(cat.start_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  *out = Dir(fd, true);
  return 0;
}

// `name` in the directory, or when no entry of exactly that name exists,
// the first entry (in name order) matching it regardless of case.
std::string entry_name(int dir_fd, const std::string& name) {
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return name;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return name;
  }
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d))
    if (::strcasecmp(e->d_name, name.c_str()) == 0) matches.emplace_back(e->d_name);
  ::closedir(d);
  if (matches.empty()) return name;
  return *std::min_element(matches.begin(), matches.end());
}

// The file a save changes: DISKS.DAT, or what its symlinks lead to.
struct Target {
  Dir dir;
  std::string name;
  bool exists = false;
  struct stat st {};
};

bbs::Errno find_target(const Catalogue& cat, Target* t) {
  if (bbs::Errno e = open_start_dir(cat, &t->dir)) return e;
  t->name = entry_name(t->dir.fd(), disks_name);
  for (int hop = 0; hop < max_link_hops; ++hop) {
    if (::fstatat(t->dir.fd(), t->name.c_str(), &t->st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return errno;
      t->exists = false;  // a first save, or a dangling link's target
      return 0;
    }
    if (!S_ISLNK(t->st.st_mode)) {
      t->exists = true;
      return 0;
    }
    std::string link(static_cast<std::size_t>(t->st.st_size > 0 ? t->st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlinkat(t->dir.fd(), t->name.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= link.size()) return ENAMETOOLONG;
    link.resize(static_cast<std::size_t>(n));
    const std::size_t slash = link.rfind('/');
    if (slash != std::string::npos) {
      const std::string dir = slash == 0 ? "/" : link.substr(0, slash);
      const int fd = ::openat(t->dir.fd(), dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return errno;
      t->dir = Dir(fd, true);
      link = link.substr(slash + 1);
    }
    if (link.empty()) return EISDIR;
    t->name = link;
  }
  return ELOOP;
}

// DISKS.DAT rewritten in place: every name of the file keeps seeing it.
// Whole or not at all, as far as the device lets the old bytes go back.
bbs::Errno rewrite_in_place(const Target& t, const std::vector<std::uint8_t>& now) {
  bbs::File f;
  if (bbs::Errno e = f.open_at(t.dir.fd(), t.name, bbs::File::Mode::read_write)) return e;
  std::uint64_t old_size = 0;
  if (bbs::Errno e = f.size(&old_size)) return e;
  // Only the bytes the new contents cover can change before the final cut.
  std::vector<std::uint8_t> was(static_cast<std::size_t>(std::min<std::uint64_t>(old_size, now.size())));
  std::size_t got = 0;
  if (bbs::Errno e = f.read(was.data(), was.size(), &got)) return e;
  if (got != was.size()) return EIO;
  std::size_t written = 0;
  bbs::Errno e = now.empty() ? 0 : f.write_at(0, now.data(), now.size(), &written);
  if (e == 0 && now.size() < old_size) e = f.truncate(now.size());
  if (e == 0) e = f.sync();
  if (e != 0) {
    // Putting back what went out; the first error is the one reported.
    if (written > 0) (void)f.write_at(0, was.data(), std::min(written, was.size()));
    if (written > was.size() && now.size() > old_size) (void)f.truncate(old_size);
    (void)f.close();
    return e;
  }
  return f.close();
}

}  // namespace

bbs::Errno open_disks_home(const Catalogue& cat, int* fd) {
  Target t;
  if (bbs::Errno e = find_target(cat, &t)) return e;
  // The hops' directories are O_PATH: reopened for reading, flock needs it.
  const int opened = ::openat(t.dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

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
    groups.push_back(GroupEntry{0, make_label(n, rec.name()), {record_name_of(rec)}});
    disks.push_back(DiskRecord::new_entry(n, rec));
  });
  if (s.failed()) {
    // A half-read list would drop the disks past the failure at the next save.
    reporter.report_failure(s.failure(), s->message());
    return;
  }
  cat.groups = std::move(groups);
  cat.disks = std::move(disks);
}

void load_disks(Catalogue& cat, Reporter& reporter) {
  const std::string path = cat.disks_path();
  Dir dir;
  if (bbs::Errno e = open_start_dir(cat, &dir)) {
    if (e != ENOENT) {
      const bbs::Failure f = bbs::failure(bbs::Failure::Kind::open, path, e);
      reporter.report_failure(f, f.message());
    }
    return;
  }
  const std::string name = entry_name(dir.fd(), disks_name);
  struct stat st;
  if (::fstatat(dir.fd(), name.c_str(), &st, 0) != 0 && errno == ENOENT) return;  // first run
  // One record per group record can matter, the last group's number of them.
  const std::uint64_t records = cat.disks.empty() ? 0 : cat.disks.back().group_number();
  std::string data;
  if (bbs::Errno e = bbs::read_whole_file_at(dir.fd(), name, &data, records * DiskRecord::size)) {
    // It exists, so the next save would overwrite it: say so now.
    const bbs::Failure f = bbs::failure(bbs::Failure::Kind::open, path, e);
    reporter.report_failure(f, f.message());
    return;
  }
  // The entry of each group number up to the last one, built once: a
  // record finds its group in one step whatever the number of disks. Sized
  // to the catalogue, so that a small one does not fill 256 KiB.
  constexpr std::uint32_t no_entry = UINT32_MAX;
  std::vector<std::uint32_t> entry_of(static_cast<std::size_t>(records) + 1, no_entry);
  for (std::size_t i = 0; i < cat.disks.size(); ++i) {
    std::uint32_t& e = entry_of[cat.disks[i].group_number()];
    if (e == no_entry) e = static_cast<std::uint32_t>(i);
  }
  const std::size_t whole = data.size() / DiskRecord::size;
  for (std::size_t r = 0; r < whole; ++r) {
    DiskRecord rec(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(data.data()) + r * DiskRecord::size, DiskRecord::size));
    if (rec.group_number() >= entry_of.size()) continue;
    const std::uint32_t i = entry_of[rec.group_number()];
    if (i == no_entry) continue;
    cat.groups[i].disk_tag = 1;
    // Kept as the form would keep it, so every save and every mount
    // writes the drive the screens show.
    rec.set_drive(rec.drive());
    if (!cat.groups[i].label.empty()) cat.groups[i].label[0] = static_cast<char>(rec.drive().byte());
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

  const std::string shown = cat.disks_path();
  auto fail = [&](bbs::Failure::Kind kind, bbs::Errno e) {
    const bbs::Failure f = bbs::failure(kind, shown, e);
    reporter.report_failure(f, f.message());
    return false;
  };
  Target t;
  if (bbs::Errno e = find_target(cat, &t)) return fail(bbs::Failure::Kind::open, e);
  const int dir = t.dir.fd();
  if (t.exists) {
    if (!S_ISREG(t.st.st_mode)) return fail(bbs::Failure::Kind::open, S_ISDIR(t.st.st_mode) ? EISDIR : EINVAL);
    // Replacing by rename would get past a file that may not be written.
    if (::faccessat(dir, t.name.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
      return fail(bbs::Failure::Kind::open, errno);
    // A rename would leave the other names with the old file.
    if (t.st.st_nlink > 1) {
      if (bbs::Errno e = rewrite_in_place(t, out)) return fail(bbs::Failure::Kind::write, e);
      return true;
    }
  }
  const unsigned mode = t.exists ? (t.st.st_mode & 07777) : 0644;

  bbs::File tmp;
  std::string tmp_name;
  bbs::Errno e = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp_name = t.name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    e = tmp.open_at(dir, tmp_name, bbs::File::Mode::create_exclusive, mode);
    if (e != EEXIST) break;
  }
  if (e) {
    // The directory takes no new file but the file itself may be written.
    if (t.exists && (e == EACCES || e == EPERM)) {
      if (bbs::Errno w = rewrite_in_place(t, out)) return fail(bbs::Failure::Kind::write, w);
      return true;
    }
    return fail(bbs::Failure::Kind::open, e);
  }
  auto drop_tmp = [&] {
    // Clean-up after the failure being reported; its own failures add nothing.
    (void)tmp.close();
    ::unlinkat(dir, tmp_name.c_str(), 0);
  };
  auto abandon = [&](bbs::Failure::Kind kind, bbs::Errno err) {
    drop_tmp();
    return fail(kind, err);
  };
  if (t.exists) {
    // The new file is the old one's: same owner, group and mode (the umask
    // took bits from the mode at creation).
    struct stat made;
    if (::fstat(tmp.fd(), &made) != 0) return abandon(bbs::Failure::Kind::write, errno);
    if ((made.st_uid != t.st.st_uid || made.st_gid != t.st.st_gid) &&
        ::fchown(tmp.fd(), t.st.st_uid, t.st.st_gid) != 0) {
      // Not ours to give away: keep the file, and so its owner.
      drop_tmp();
      if (bbs::Errno w = rewrite_in_place(t, out)) return fail(bbs::Failure::Kind::write, w);
      return true;
    }
    if (::fchmod(tmp.fd(), static_cast<mode_t>(mode)) != 0) return abandon(bbs::Failure::Kind::write, errno);
  }
  if (!out.empty())
    if ((e = tmp.write(out.data(), out.size()))) return abandon(bbs::Failure::Kind::write, e);
  if ((e = tmp.sync())) return abandon(bbs::Failure::Kind::write, e);
  if ((e = tmp.close())) return abandon(bbs::Failure::Kind::write, e);
  if ((e = bbs::rename_file_at(dir, tmp_name, dir, t.name))) return abandon(bbs::Failure::Kind::replace, e);
  return true;
}

void PrintTo(AttributeSet set, std::ostream* os) { *os << (set == AttributeSet::online ? "online" : "offline"); }

void PrintTo(const Slot& slot, std::ostream* os) {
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
    for (const std::uint8_t b : d.flags(s)) *os << ' ' << unsigned{b};
    *os << " /";
    for (const std::uint8_t b : d.aux_flags(s)) *os << ' ' << unsigned{b};
    *os << std::dec;
  }
  *os << "}";
  bbs::print_record_bytes(d.bytes(), os);
}

}  // namespace catalogue
