// SPDX-License-Identifier: MIT
// One operation: plan, journal, writes, and on a failure the put-back.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "mount/journal.h"
#include "mount/journal_files.h"

namespace mount {

namespace {

using K = bbs::Failure::Kind;
using files::Bytes;

// The name a resolved path ends in.
std::string last_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The group's name without its mark and trailing blanks.
std::string base_group_name(const std::string& name) { return unmarked_name(name).substr(0, 40); }


}  // namespace

bbs::Status find_bbs_home(const std::string& system_dir, BbsHome* home, bool* found) {
  *found = false;
  home->groups_path = bbs::group_file_path(system_dir);
  home->areas_path = bbs::area_file_path(system_dir);
  const std::string dir = system_dir.empty() ? std::string("/") : system_dir;
  const int ra = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (ra < 0) return bbs::failure(K::open, home->groups_path, errno);
  const bbs::Dir ra_dir(ra, true);
  int fd = -1;
  if (bbs::Errno e = bbs::open_target_dir(ra, last_name(home->groups_path), &fd))
    return bbs::failure(K::open, home->groups_path, e);
  home->dir = bbs::Dir(fd, true);
  home->dir_path = files::dir_path(fd);
  *found = ::faccessat(ra, last_name(home->groups_path).c_str(), F_OK, 0) == 0;
  return {};
}

bbs::Status Transaction::begin(const catalogue::Catalogue& cat, bool take_lock) {
  if (take_lock) {
    if (!lock_.goes_on(lock_.take(cat.system_dir))) return lock_.failure();
  }
  bool found = false;
  if (bbs::Status s = find_bbs_home(cat.system_dir, &home_, &found); s.failed()) return s;
  if (bbs::Errno e = catalogue::find_disks_home(cat, &disks_))
    return bbs::catalogue_failure(K::open, cat.disks_path(), e);
  catalogue_dir_ = files::dir_path(disks_.dir_fd());
  disks_shown_ = cat.disks_path();
  // An operation cut short and not put back keeps every write away.
  files::Journal j = files::open_journal(home_, journal_file, false);
  if (j.look == files::Journal::Look::found && j.state == JournalState::pending)
    return bbs::failure(K::pending, j.path, 0);
  last_done_ = j.look == files::Journal::Look::found && j.state == JournalState::done;
  if (j.look == files::Journal::Look::failed) return bbs::failure(j.reading ? K::read : K::open, j.path, j.error);
  if (j.look == files::Journal::Look::refused) {
    bbs::Failure f = bbs::failure(K::pending, j.path, 0);
    f.notes.push_back(j.why);
    return f;
  }
  if (bbs::Errno e = groups_.open(home_.groups_path, bbs::File::Mode::read_write))
    return bbs::failure(K::open, home_.groups_path, e);
  if (bbs::Errno e = areas_.open(home_.areas_path, bbs::File::Mode::read_write))
    return bbs::failure(K::open, home_.areas_path, e);
  return {};
}

void Transaction::end() {
  (void)groups_.close();
  (void)areas_.close();
  (void)journal_.close();
  lock_.release();
}

bbs::Status Transaction::plan(const catalogue::Catalogue& cat, std::size_t index, Direction d, Plan* plan,
                              std::size_t piece_records) {
  if (index >= cat.entries.size())
    return bbs::failure(K::missing_record, home_.groups_path, 0, 0);
  const catalogue::GroupEntry& entry = cat.entries[index].group;
  const catalogue::DiskRecord& disk = cat.entries[index].disk;
  Plan p;
  p.operation = d == Direction::mount ? Operation::mount : Operation::dismount;
  p.group_number = entry.group_number;
  p.group_name = base_group_name(entry.name);
  p.drive = disk.drive().byte();
  p.device = disk.device();
  p.groups_size = files::size_of(groups_);
  p.areas_size = files::size_of(areas_);
  p.catalogue_dir = catalogue_dir_;
  p.disks_name = disks_.name;

  std::optional<Bytes> disks;
  if (bbs::Errno e = catalogue::read_disks_file(cat, &disks))
    return bbs::catalogue_failure(K::open, cat.disks_path(), e);
  p.disks_existed = disks.has_value();
  if (disks) p.disks_was = std::move(*disks);
  // No journal holds more of it than a catalogue can have records.
  if (p.disks_was.size() > catalogue::disks_read_limit())
    return bbs::catalogue_failure(K::read, cat.disks_path(), EFBIG);
  p.disks_will = catalogue::disks_file_bytes(cat);

  if (p.group_number == 0) return bbs::failure(K::missing_record, home_.groups_path, 0, 0);
  bool whole = false;
  if (bbs::Errno e = files::read_at(groups_, files::group_offset(p.group_number), p.group_was.data(), p.group_was.size(), &whole))
    return bbs::failure(K::read, home_.groups_path, e);
  if (!whole) return bbs::failure(K::missing_record, home_.groups_path, 0, p.group_number);
  bbs::GroupRecord group{std::span<const std::uint8_t>(p.group_was)};
  if (!still_ours(group, entry.record_names)) return bbs::failure(K::changed, home_.groups_path, 0, p.group_number);
  rewrite_group(group, disk, entry.name, d);
  std::copy(group.bytes().begin(), group.bytes().end(), p.group_will.begin());

  // FILES.RA read once, in pieces: the group's records that the step changes.
  // Room for every record the file holds, as the group may have them all,
  // up to 16 MiB (about 100,000 areas; a larger group grows it): only the
  // pages written to are ever touched, where growing would copy and touch
  // everything again.
  const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(p.areas_size, 16 << 20));
  p.areas.was.reserve(room);
  p.areas.will.reserve(room);
  const bbs::Status read = bbs::read_group_areas(
      areas_, home_.areas_path, p.group_number,
      [&](std::uint32_t k, const bbs::AreaRecord& was) {
        ++p.areas_of_group;
        bbs::AreaRecord area = was;
        rewrite_area(area, disk, d);
        if (std::ranges::equal(area.bytes(), was.bytes())) return;
        p.areas.add(k, was.bytes(), area.bytes());
      },
      piece_records);
  if (read.failed()) return read;
  *plan = std::move(p);
  return {};
}

// The journal, whole and synced under its name, or not there at all: it is
// written beside it and renamed, and the directory synced. The last done
// journal moves aside first, so that a failure keeps it undoable. The
// descriptor stays open for the marks.
bbs::Status Transaction::write_journal(const Plan& plan) {
  const int dir = home_.dir.fd();
  const std::string path = home_.journal_path();
  const std::string tmp = std::string(journal_file) + ".new";
  if (bbs::Errno e = bbs::remove_file_at(dir, tmp); e != 0 && e != ENOENT) return bbs::failure(K::create, path, e);
  if (bbs::Errno e = journal_.open_at(dir, tmp, bbs::File::Mode::create_exclusive, 0600))
    return bbs::failure(K::create, path, e);
  bbs::Errno e = 0;
  emit_journal(plan, [&](std::span<const std::uint8_t> piece) {
    if (e == 0) e = journal_.write(piece.data(), piece.size());
  });
  if (e == 0) e = journal_.sync();
  // Under the lock since begin, the journal there is still as it found it.
  if (e == 0 && last_done_) e = bbs::rename_file_at(dir, journal_file, dir, previous_journal_file);
  if (e == 0) e = bbs::rename_file_at(dir, tmp, dir, journal_file);
  if (e != 0) {
    (void)journal_.close();
    (void)bbs::remove_file_at(dir, tmp);
    return bbs::failure(K::write, path, e);
  }
  if ((e = bbs::sync_dir(dir))) return bbs::failure(K::write, path, e);
  return {};
}

bbs::Status Transaction::mark(JournalState s) {
  if (bbs::Errno e = files::write_state(journal_, s)) return bbs::failure(K::write, home_.journal_path(), e);
  return {};
}

// The writes of the plan, in the order that makes it one operation. Each
// record is read again just before it is written: one that another
// program changed since the plan is refused, not overwritten.
bbs::Status Transaction::write_plan(const Plan& p) {
  if (p.disks_will_exist != p.disks_existed || p.disks_will != p.disks_was) {
    bbs::Status s;
    if (p.disks_will_exist) {
      s = bbs::as_catalogues(bbs::replace_file(disks_.dir_fd(), disks_.name, p.disks_will, disks_shown_));
    } else if (bbs::Errno e = bbs::remove_file_at(disks_.dir_fd(), disks_.name); e != 0 && e != ENOENT) {
      s = bbs::catalogue_failure(K::replace, disks_shown_, e);
    } else if (bbs::Errno e2 = bbs::sync_dir(disks_.dir_fd())) {
      s = bbs::catalogue_failure(K::write, disks_shown_, e2);
    }
    if (s.failed()) return s;
  }
  if (p.group_will != p.group_was) {
    std::array<std::uint8_t, bbs::GroupRecord::size> cur{};
    bool whole = false;
    if (bbs::Errno e = files::read_at(groups_, files::group_offset(p.group_number), cur.data(), cur.size(), &whole))
      return bbs::failure(K::read, home_.groups_path, e);
    if (!whole || cur != p.group_was) return bbs::failure(K::written_since, home_.groups_path, 0, p.group_number);
    if (bbs::Errno e = bbs::replace_range(groups_, files::group_offset(p.group_number), p.group_will, p.group_was))
      return bbs::failure(K::write, home_.groups_path, e);
  }
  // Another program may have cut FILES.RA since the plan: a write past its
  // end now would grow it again, with records of ours and a hole.
  if (!p.areas.empty()) {
    std::uint64_t size = 0;
    if (bbs::Errno e = areas_.size(&size)) return bbs::failure(K::read, home_.areas_path, e);
    if (size < p.areas_size) return bbs::failure(K::shrunk, home_.areas_path, 0);
  }
  // Each run of adjacent records goes out with one write per piece, after
  // the piece was read back and found as planned. The reads take a window
  // of about 64 KiB at a time, so that runs spread through the file cost
  // one read a window, not one a run.
  constexpr std::size_t piece = bbs::update_piece_records;
  constexpr std::size_t size = bbs::AreaRecord::size;
  Bytes window;
  std::uint64_t window_at = 0;
  const std::vector<std::uint32_t>& records = p.areas.records;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t end = i + 1;
    while (end < records.size() && end - i < piece && records[end] == records[end - 1] + 1) ++end;
    const std::size_t n = end - i;
    const std::uint64_t at = files::area_offset(records[i]);
    if (at < window_at || at + n * size > window_at + window.size()) {
      const std::uint64_t last = files::area_offset(records.back()) + size;
      window.resize(static_cast<std::size_t>(std::max<std::uint64_t>(n * size, std::min<std::uint64_t>(piece * size, last - at))));
      window_at = at;
      std::size_t got = 0;
      if (bbs::Errno e = areas_.read_at(at, window.data(), window.size(), &got))
        return bbs::failure(K::read, home_.areas_path, e);
      window.resize(got);
    }
    const auto was = p.areas.was_of(i, n);
    const std::size_t from = static_cast<std::size_t>(at - window_at);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t off = from + k * size;
      if (off + size > window.size() ||
          !std::equal(window.begin() + static_cast<std::ptrdiff_t>(off),
                      window.begin() + static_cast<std::ptrdiff_t>(off + size),
                      was.begin() + static_cast<std::ptrdiff_t>(k * size)))
        return bbs::failure(K::written_since, home_.areas_path, 0, records[i + k]);
    }
    if (bbs::Errno e = bbs::replace_range(areas_, at, p.areas.will_of(i, n), was))
      return bbs::failure(K::write, home_.areas_path, e);
    i = end;
  }
  if (bbs::Errno e = groups_.sync()) return bbs::failure(K::write, home_.groups_path, e);
  if (bbs::Errno e = areas_.sync()) return bbs::failure(K::write, home_.areas_path, e);
  return {};
}

Outcome Transaction::carry_out(const Plan& p) {
  Outcome out;
  const std::string unchanged = std::string(files::three_files) + " were left as they were";
  bbs::Status s = write_journal(p);
  if (s.failed()) {
    out.status = s;
    out.notes.push_back(unchanged);
    return out;
  }
  s = write_plan(p);
  if (!s.failed()) s = mark(JournalState::done);
  if (!s.failed()) {
    if (bbs::Errno e = groups_.close()) s = bbs::failure(K::write, home_.groups_path, e);
    else if (bbs::Errno e2 = areas_.close()) s = bbs::failure(K::write, home_.areas_path, e2);
  }
  if (!s.failed()) {
    (void)journal_.close();
    return out;
  }

  // Whatever went out goes back, through descriptors of its own (a failed
  // close has let go of the others).
  out.status = s;
  (void)groups_.close();
  (void)areas_.close();
  files::BbsFiles again;
  files::CatalogueTarget cat;
  bbs::Status back = again.open(home_);
  if (!back.failed()) back = files::read_catalogue(p, &cat);
  files::RecordCheck check;
  if (!back.failed()) {
    check = files::check_records(p, again, cat);
    back = check.status;
  }
  if (!back.failed()) back = files::put_back(check.to_write, again);
  if (!back.failed() && check.left.end() == std::find(check.left.begin(), check.left.end(), "DISKS.DAT"))
    back = files::restore_disks(p, cat);
  if (!back.failed()) back = mark(JournalState::rolled_back);
  (void)again.close();
  (void)journal_.close();
  if (back.failed()) {
    out.notes.push_back(back->message());
    out.notes.push_back(std::string(files::three_files) + " are put back as they were at the next start of varnel");
    return out;
  }
  out.notes.push_back(unchanged);
  if (!check.left.empty()) out.notes.push_back(files::left_text(check.left));
  return out;
}

bbs::Status apply_step(catalogue::Catalogue& cat, std::size_t index, Direction d, bool holds_bbs_lock,
                       std::size_t* areas_rewritten, std::size_t piece_records) {
  if (areas_rewritten) *areas_rewritten = 0;
  Outcome out;
  Transaction t;
  Plan plan;
  bbs::Status s = t.begin(cat, !holds_bbs_lock);
  if (!s.failed()) s = t.plan(cat, index, d, &plan, piece_records);
  if (s.failed()) {
    bbs::Failure f = s.failure();
    f.notes.push_back(std::string(files::three_files) + " were left as they were");
    return f;
  }
  out = t.carry_out(plan);
  t.end();
  if (out.status.failed()) {
    bbs::Failure f = out.status.failure();
    f.notes = std::move(out.notes);
    return f;
  }

  // The run's picture follows the files.
  catalogue::GroupEntry& entry = cat.entries[index].group;
  entry.name = marked_group_name(entry.name, group_mark(d));
  entry.renamed = true;
  entry.drive_shown = d == Direction::mount ? cat.entries[index].disk.drive().byte() : ' ';
  std::vector<std::string>& known = entry.record_names;
  const std::string written = catalogue::record_name_of(bbs::GroupRecord(std::span<const std::uint8_t>(plan.group_will)));
  if (!known.empty() && std::find(known.begin(), known.end(), written) == known.end()) known.push_back(written);
  if (areas_rewritten) *areas_rewritten = plan.areas_of_group;
  return {};
}

}  // namespace mount
