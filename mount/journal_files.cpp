// SPDX-License-Identifier: MIT
#include "mount/journal_files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "bbs/paths.h"

namespace mount::files {

namespace {

using K = bbs::Failure::Kind;


// Whether `now` is a mix of `a` and `b` byte by byte (a write of ours cut
// anywhere, or not cut at all).
bool mix_of(const std::uint8_t* now, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (now[i] != a[i] && now[i] != b[i]) return false;
  return true;
}

// Whether `a` and `b` differ only inside `spans`.
template <std::size_t N>
bool differ_only_in(const std::uint8_t* a, const std::uint8_t* b, std::size_t size, const bbs::field::Span (&spans)[N]) {
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] == b[i]) continue;
    if (!std::any_of(std::begin(spans), std::end(spans),
                     [i](const bbs::field::Span& s) { return i >= s.offset && i < s.offset + s.width; }))
      return false;
  }
  return true;
}

}  // namespace

bbs::Errno read_at(bbs::File& f, std::uint64_t offset, std::uint8_t* into, std::size_t n, bool* whole) {
  std::size_t got = 0;
  if (bbs::Errno e = f.read_at(offset, into, n, &got)) return e;
  *whole = got == n;
  return 0;
}

std::uint64_t group_offset(std::uint16_t n) { return static_cast<std::uint64_t>(n - 1) * bbs::GroupRecord::size; }
std::uint64_t area_offset(std::uint32_t k) { return static_cast<std::uint64_t>(k - 1) * bbs::AreaRecord::size; }

std::string dir_path(int fd) {
  std::string path;
  return bbs::path_of_dir(fd, &path) == 0 ? path : std::string(".");
}

Journal open_journal(const BbsHome& home, const std::string& name, bool writable) {
  Journal j;
  j.path = home.dir_path + "/" + name;
  const bbs::Errno e =
      j.file.open_at(home.dir.fd(), name, writable ? bbs::File::Mode::read_write_own : bbs::File::Mode::read_own);
  if (e == ENOENT) return j;
  auto refuse = [&](const std::string& why) {
    j.look = Journal::Look::refused;
    j.why = j.path + " " + why;
    (void)j.file.close();
    return std::move(j);
  };
  if (e == ELOOP) return refuse("is a symbolic link, not a journal of varnel's");
  if (e != 0) {
    j.look = Journal::Look::failed;
    j.error = e;
    j.why = "Unable to open " + j.path + ": " + bbs::describe_errno(e);
    return j;
  }
  struct stat st, dir;
  if (::fstat(j.file.fd(), &st) != 0 || ::fstat(home.dir.fd(), &dir) != 0) {
    j.look = Journal::Look::failed;
    j.error = errno;
    j.reading = true;
    j.why = "Unable to read " + j.path + ": " + bbs::describe_errno(errno);
    return j;
  }
  // Another user's journal would write as this one: as git's
  // safe.directory and OpenSSH's StrictModes, only our own or root's.
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return refuse("belongs to user " + std::to_string(st.st_uid) + ", not to the user running varnel");
  if ((dir.st_mode & S_IWOTH) != 0 && (dir.st_mode & S_ISVTX) == 0)
    return refuse("lies in a directory that anyone may write (and without the sticky bit)");
  std::uint8_t head[journal_head_size];
  std::size_t got = 0;
  if (bbs::Errno r = j.file.read(head, sizeof head, &got)) {
    j.look = Journal::Look::failed;
    j.error = r;
    j.reading = true;
    j.why = "Unable to read " + j.path + ": " + bbs::describe_errno(r);
    return j;
  }
  if (got != sizeof head || !state_of_head({head, got}, &j.state)) return refuse("is damaged");
  j.look = Journal::Look::found;
  return j;
}

bool read_plan(Journal& j, std::uint64_t bound, Plan* plan) {
  std::uint64_t size = 0;
  if (bbs::Errno e = j.file.size(&size)) {
    j.why = "Unable to read " + j.path + ": " + bbs::describe_errno(e);
    return false;
  }
  // A file larger than any journal of these files is none of theirs, and is
  // never read into memory.
  if (size > bound) {
    j.why = j.path + " is larger than any journal of these BBS files";
    return false;
  }
  Bytes bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  bbs::Errno e = j.file.seek(0);
  if (e == 0) e = j.file.read(bytes.data(), bytes.size(), &got);
  if (e != 0) {
    j.why = "Unable to read " + j.path + ": " + bbs::describe_errno(e);
    return false;
  }
  bytes.resize(got);
  if (!decode_journal(bytes, plan, &j.state)) {
    j.why = j.path + " is damaged";
    return false;
  }
  return true;
}

bbs::Errno write_state(bbs::File& f, JournalState s) {
  const auto b = state_block(s);
  if (bbs::Errno e = f.write_at(journal_state_at, b.data(), b.size())) return e;
  return f.sync();
}

bbs::Status BbsFiles::open(const BbsHome& home) {
  groups_path = home.groups_path;
  areas_path = home.areas_path;
  if (bbs::Errno e = groups.open(groups_path, bbs::File::Mode::read_write)) return bbs::failure(K::open, groups_path, e);
  if (bbs::Errno e = areas.open(areas_path, bbs::File::Mode::read_write)) return bbs::failure(K::open, areas_path, e);
  return {};
}

bbs::Status BbsFiles::close() {
  if (bbs::Errno e = groups.close()) return bbs::failure(K::write, groups_path, e);
  if (bbs::Errno e = areas.close()) return bbs::failure(K::write, areas_path, e);
  return {};
}

std::uint64_t size_of(const bbs::File& f) {
  struct stat st;
  return ::fstat(f.fd(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::optional<std::string> implausible(const Plan& p, const BbsFiles& files) {
  const std::uint64_t groups = size_of(files.groups), areas = size_of(files.areas);
  const std::string n = std::to_string(p.group_number);
  if (p.group_number == 0 || group_offset(p.group_number) + bbs::GroupRecord::size > groups)
    return "it names group " + n + ", which FGROUPS.RA has no record for";
  const bbs::GroupRecord was{std::span<const std::uint8_t>(p.group_was)}, will{std::span<const std::uint8_t>(p.group_will)};
  if (was.is_empty() || will.is_empty()) return "its FGROUPS.RA record " + n + " holds no group";
  if (!differ_only_in(p.group_was.data(), p.group_will.data(), p.group_was.size(), bbs::group_step_spans))
    return "its FGROUPS.RA record " + n + " changes bytes a mount or dismount never writes";
  if (p.areas.size() > p.areas_of_group) return "it changes more areas than its group has";
  for (std::size_t i = 0; i < p.areas.size(); ++i) {
    const std::uint32_t k = p.areas.records[i];
    const std::string rec = "its FILES.RA record " + std::to_string(k);
    if (k == 0 || (i > 0 && k <= p.areas.records[i - 1]) || area_offset(k) + bbs::AreaRecord::size > areas)
      return rec + " is out of order or past the end of FILES.RA";
    const bbs::AreaRecord a{p.areas.was_of(i)}, b{p.areas.will_of(i)};
    if (!bbs::area_belongs_to(a, p.group_number) || !bbs::area_belongs_to(b, p.group_number))
      return rec + " belongs to no group " + n;
    if (!differ_only_in(p.areas.was_of(i).data(), p.areas.will_of(i).data(), bbs::AreaRecord::size,
                        bbs::area_step_spans))
      return rec + " changes bytes a mount or dismount never writes";
  }
  const bool names_disks = p.disks_existed || p.disks_will_exist;
  if (names_disks && (p.catalogue_dir.empty() || p.catalogue_dir.front() != '/' || p.disks_name.empty() ||
                      p.disks_name == "." || p.disks_name == ".." || p.disks_name.find('/') != std::string::npos))
    return "it names no catalogue's DISKS.DAT";
  if (!p.disks_existed && !p.disks_was.empty()) return "its DISKS.DAT is inconsistent";
  if (!p.disks_will_exist && !p.disks_will.empty()) return "its DISKS.DAT is inconsistent";
  return std::nullopt;
}

bbs::Status read_catalogue(const Plan& p, CatalogueTarget* t) {
  t->shown = p.disks_path();
  if (!p.disks_existed && !p.disks_will_exist) return {};
  const int fd = ::open(p.catalogue_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return bbs::catalogue_failure(K::open, p.catalogue_dir, errno);
  t->dir = bbs::Dir(fd, true);
  std::string data;
  const bbs::Errno e = bbs::read_whole_file_at(fd, p.disks_name, &data, 65535ull * 105 + 1);
  if (e == ENOENT) return {};
  if (e != 0) return bbs::catalogue_failure(K::read, t->shown, e);
  t->bytes = Bytes(data.begin(), data.end());
  return {};
}

// Its length one of theirs, every byte one of theirs where they have one
// (or zero past the shorter).
bool disks_mix(const std::optional<Bytes>& now, const Plan& p) {
  if (!now) return true;  // a first save not yet made, or a removal made
  const Bytes& was = p.disks_was;
  const Bytes& will = p.disks_will;
  if (now->size() != was.size() && now->size() != will.size()) return false;
  for (std::size_t i = 0; i < now->size(); ++i) {
    const std::uint8_t c = (*now)[i];
    const bool ok = (i < was.size() && c == was[i]) || (i < will.size() && c == will[i]) ||
                    ((i >= was.size() || i >= will.size()) && c == 0);
    if (!ok) return false;
  }
  return true;
}

bool disks_hold(const std::optional<Bytes>& now, bool exists, const Bytes& bytes) {
  return exists ? now && *now == bytes : !now;
}

bbs::Status restore_disks(const Plan& p, const CatalogueTarget& t) {
  if (disks_hold(t.bytes, p.disks_existed, p.disks_was)) return {};
  if (p.disks_existed) return bbs::as_catalogues(bbs::replace_file(t.dir.fd(), p.disks_name, p.disks_was, t.shown));
  if (bbs::Errno e = bbs::remove_file_at(t.dir.fd(), p.disks_name); e != 0 && e != ENOENT)
    return bbs::catalogue_failure(K::replace, t.shown, e);
  if (bbs::Errno e = bbs::sync_dir(t.dir.fd())) return bbs::catalogue_failure(K::write, t.shown, e);
  return {};
}

RecordCheck check_records(const Plan& p, BbsFiles& files, const CatalogueTarget& cat) {
  RecordCheck r;
  r.to_write.operation = p.operation;
  r.to_write.group_number = p.group_number;
  r.to_write.group_name = p.group_name;
  std::array<std::uint8_t, bbs::AreaRecord::size> cur{};
  for (std::size_t i = 0; i < p.areas.size(); ++i) {
    const std::uint32_t record = p.areas.records[i];
    const auto was = p.areas.was_of(i);
    bool whole = false;
    if (bbs::Errno e = read_at(files.areas, area_offset(record), cur.data(), cur.size(), &whole)) {
      r.status = bbs::failure(K::read, files.areas_path, e);
      return r;
    }
    if (!whole || !mix_of(cur.data(), was.data(), p.areas.will_of(i).data(), cur.size())) {
      r.left.push_back("FILES.RA record " + std::to_string(record));
      continue;
    }
    if (!std::ranges::equal(cur, was)) r.to_write.areas.add(record, cur, was);
  }
  std::array<std::uint8_t, bbs::GroupRecord::size> g{};
  bool whole = false;
  if (bbs::Errno e = read_at(files.groups, group_offset(p.group_number), g.data(), g.size(), &whole)) {
    r.status = bbs::failure(K::read, files.groups_path, e);
    return r;
  }
  r.to_write.group_was = g;
  r.to_write.group_will = g;
  if (!whole || !mix_of(g.data(), p.group_was.data(), p.group_will.data(), g.size()))
    r.left.push_back("FGROUPS.RA record " + std::to_string(p.group_number));
  else
    r.to_write.group_will = p.group_was;
  r.to_write.catalogue_dir = p.catalogue_dir;
  r.to_write.disks_name = p.disks_name;
  r.to_write.disks_existed = r.to_write.disks_will_exist = cat.bytes.has_value();
  if (cat.bytes) r.to_write.disks_was = r.to_write.disks_will = *cat.bytes;
  if (!disks_mix(cat.bytes, p)) {
    r.left.push_back("DISKS.DAT");
  } else {
    r.to_write.disks_will_exist = p.disks_existed;
    r.to_write.disks_will = p.disks_was;
  }
  return r;
}

bbs::Status first_not_new(const Plan& p, BbsFiles& files, std::string* first) {
  first->clear();
  std::array<std::uint8_t, bbs::GroupRecord::size> g{};
  bool whole = false;
  if (bbs::Errno e = read_at(files.groups, group_offset(p.group_number), g.data(), g.size(), &whole))
    return bbs::failure(K::read, files.groups_path, e);
  if (!whole || g != p.group_will) {
    *first = "FGROUPS.RA record " + std::to_string(p.group_number);
    return {};
  }
  std::array<std::uint8_t, bbs::AreaRecord::size> a{};
  for (std::size_t i = 0; i < p.areas.size(); ++i) {
    const std::uint32_t record = p.areas.records[i];
    if (bbs::Errno e = read_at(files.areas, area_offset(record), a.data(), a.size(), &whole))
      return bbs::failure(K::read, files.areas_path, e);
    if (!whole || !std::ranges::equal(a, p.areas.will_of(i))) {
      *first = "FILES.RA record " + std::to_string(record);
      return {};
    }
  }
  return {};
}

bbs::Status put_back(const Plan& w, BbsFiles& files) {
  for (std::size_t i = 0; i < w.areas.size(); ++i)
    if (bbs::Errno e = bbs::replace_range(files.areas, area_offset(w.areas.records[i]), w.areas.will_of(i), w.areas.was_of(i)))
      return bbs::failure(K::write, files.areas_path, e);
  if (w.group_will != w.group_was)
    if (bbs::Errno e = bbs::replace_range(files.groups, group_offset(w.group_number), w.group_will, w.group_was))
      return bbs::failure(K::write, files.groups_path, e);
  if (bbs::Errno e = files.areas.sync()) return bbs::failure(K::write, files.areas_path, e);
  if (bbs::Errno e = files.groups.sync()) return bbs::failure(K::write, files.groups_path, e);
  return {};
}

std::string left_text(const std::vector<std::string>& left) {
  std::string s;
  for (std::size_t i = 0; i < left.size(); ++i) s += (i == 0 ? "" : i + 1 == left.size() ? " and " : ", ") + left[i];
  return s + (left.size() == 1 ? " was" : " were") + " changed since by another program and left as it is";
}

std::string way_out() {
  return "nothing of it was applied, and every mount, dismount, undo and change of DISKS.DAT is refused until "
         "'varnel recover' puts back what it can ('varnel recover --dry-run' lists it) or "
         "'varnel recover --discard' keeps the journal aside";
}

}  // namespace mount::files
