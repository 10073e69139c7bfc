// SPDX-License-Identifier: MIT
#include "mount/journal.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "catalogue/lock.h"
#include "mount/mount.h"

namespace mount {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char magic[8] = {'V', 'A', 'R', 'N', 'E', 'L', 'J', '\x01'};
constexpr std::uint16_t version = 2;
// The state block (state and its complement) lies in the first page, apart
// from the checksummed part, so that marking it cannot tear a record.
constexpr std::size_t state_at = 8;
// The checksum covers everything from here up to the last 8 bytes of the file, which hold the
// checksum itself. The 16 bytes before it are the magic and the state block.
constexpr std::size_t body_at = 16;
constexpr std::size_t name_room = 40;
// The fixed fields end with the 32-bit count at 132, so the parts of varying length start at 136:
// the group record old and new, DISKS.DAT old and new, then the area entries. The offsets in
// emit_journal and decode_journal are written out by hand and must agree with this and with each
// other.
constexpr std::size_t header_size = 136;
// One entry is the record's number in 32 bits, then its old bytes, then its new ones.
constexpr std::size_t area_entry_size = 4 + 2 * bbs::AreaRecord::size;

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Numbers go low byte first on every machine: 0x01020304 is stored as 04 03 02 01. None of these
// helpers checks the range, so the caller must have made the room.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const Bytes& b, std::size_t at) {
  // The shift is done in int and gives at most 0xFF00, so the cast back to 16 bits loses nothing.
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}
std::uint64_t get64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// Version 1 summed the journal a byte at a time (FNV-1a); version 2 takes
// it in 64-bit words over four lanes that do not wait on one another (the
// rounds of xxHash64), several times faster and as good at telling a torn
// or foreign journal. A journal of version 1 is still read.
std::uint64_t checksum_v1(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// Taken as the journal's bytes come, in pieces of any size.
class Checksum {
 public:
  // The sum must not depend on how the bytes were cut up, as emit_journal adds them in pieces and
  // decode_journal all at once. So an unfinished stripe waits in stripe_ for the next call: 40
  // bytes added to an empty sum take one stripe of 32 and leave 8 held.
  void add(std::span<const std::uint8_t> bytes) {
    total_ += bytes.size();
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), stripe - held_);
      std::copy_n(bytes.begin(), n, stripe_ + held_);
      held_ += n;
      bytes = bytes.subspan(n);
      // A stripe that is still short means the bytes have run out; it is kept for the next call or
      // for value().
      if (held_ < stripe) break;
      take(stripe_);
      held_ = 0;
      // Whole stripes straight from the bytes.
      for (; bytes.size() >= stripe; bytes = bytes.subspan(stripe)) take(bytes.data());
    }
  }
  std::uint64_t value() const {
    // Starting from the total length tells apart inputs that differ only in the zeros at their
    // end, which the padding below would otherwise make look alike. Nothing of the object changes
    // here.
    std::uint64_t h = total_;
    for (const std::uint64_t l : lane_) h = (h ^ round(0, l)) * k1 + k3;
    // The last words, the very last padded with zeros.
    std::uint8_t last[stripe] = {};
    std::copy_n(stripe_, held_, last);
    // With 13 bytes held this takes the words at 0 and 8, the second made of 5 real bytes and 3
    // zeros. With none held the loop does not run.
    for (std::size_t i = 0; i < held_; i += 8) h = round(h, word(last + i));
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k3;
    return h ^ (h >> 32);
  }

 private:
  static constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  static constexpr std::size_t stripe = 32;
  // Little-endian whatever the machine; the compiler makes it one load.
  static std::uint64_t word(const std::uint8_t* w) {
    // Each byte is widened before its shift: left as an int, a shift by 32 or more would be
    // undefined.
    return static_cast<std::uint64_t>(w[0]) | static_cast<std::uint64_t>(w[1]) << 8 |
           static_cast<std::uint64_t>(w[2]) << 16 | static_cast<std::uint64_t>(w[3]) << 24 |
           static_cast<std::uint64_t>(w[4]) << 32 | static_cast<std::uint64_t>(w[5]) << 40 |
           static_cast<std::uint64_t>(w[6]) << 48 | static_cast<std::uint64_t>(w[7]) << 56;
  }
  // The multiplication and the sum wrap at 64 bits, which unsigned arithmetic allows and the
  // mixing counts on.
  static std::uint64_t round(std::uint64_t acc, std::uint64_t w) { return std::rotl(acc + w * k2, 31) * k1; }
  void take(const std::uint8_t* s) {
    for (std::size_t l = 0; l < 4; ++l) lane_[l] = round(lane_[l], word(s + 8 * l));
  }

  // These starting values are part of the file format, as are the constants above: with others, a
  // journal already written under version 2 would read as damaged.
  std::uint64_t lane_[4] = {k1 + k2, k2, 0, 0 - k1};
  std::uint8_t stripe_[stripe] = {};
  std::size_t held_ = 0;
  std::uint64_t total_ = 0;
};

std::uint64_t checksum(const std::uint8_t* p, std::size_t n) {
  Checksum c;
  c.add({p, n});
  return c.value();
}

// State 1 gives 01 00 00 00 FE FF FF FF. The readers take a state only when both halves agree, so
// a block of which only one half reached the disk shows itself, and so does one of zeros.
Bytes state_block(JournalState s) {
  Bytes b(8);
  put32(b, 0, static_cast<std::uint32_t>(s));
  put32(b, 4, ~static_cast<std::uint32_t>(s));
  return b;
}

// The group's name without its mark and trailing blanks.
std::string base_group_name(std::string name) {
  // Blanks are cut twice, since they may stand after the mark and between the name and the mark. A
  // name that is nothing but the mark comes out empty, and what_of then shows the group's number
  // instead.
  auto trim = [&] {
    while (!name.empty() && name.back() == ' ') name.pop_back();
  };
  trim();
  if (name.size() >= offline_group_mark.size() &&
      name.compare(name.size() - offline_group_mark.size(), offline_group_mark.size(), offline_group_mark) == 0) {
    name.resize(name.size() - offline_group_mark.size());
    trim();
  }
  // Cut to the room the journal has, so that the name in a fresh plan is the same as the one read
  // back.
  return name.substr(0, name_room);
}

FileIdentity identity_of(const bbs::File& f) {
  // The open descriptor is asked, not the path: the answer is for the very file that will be
  // written, even if another has been put under its name meanwhile. The size is part of the
  // identity, so a file that grew or shrank counts as a different one.
  struct stat st;
  if (::fstat(f.fd(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size)};
}

// Both BBS files, open for writing for the length of one operation.
struct BbsFiles {
  std::string groups_path, areas_path;
  bbs::File groups, areas;

  bbs::Status open(const catalogue::Catalogue& cat) {
    groups_path = bbs::group_file_path(cat.system_dir);
    areas_path = bbs::area_file_path(cat.system_dir);
    if (bbs::Errno e = groups.open(groups_path, bbs::File::Mode::read_write))
      return bbs::failure(bbs::Failure::Kind::open, groups_path, e);
    if (bbs::Errno e = areas.open(areas_path, bbs::File::Mode::read_write))
      return bbs::failure(bbs::Failure::Kind::open, areas_path, e);
    return {};
  }
  // The identities the journal was written for.
  bbs::Status same_as(const Plan& plan) const {
    // Called before anything is written through these descriptors. The offsets in the plan hold
    // only for the files it was made from, and old bytes put into another file would spoil it.
    if (identity_of(groups) != plan.groups_id) return bbs::failure(bbs::Failure::Kind::read, groups_path, ESTALE);
    if (identity_of(areas) != plan.areas_id) return bbs::failure(bbs::Failure::Kind::read, areas_path, ESTALE);
    return {};
  }
  // When the first close fails the second is not tried; carry_out closes both again itself before
  // it opens them anew.
  bbs::Status close() {
    if (bbs::Errno e = groups.close()) return bbs::failure(bbs::Failure::Kind::write, groups_path, e);
    if (bbs::Errno e = areas.close()) return bbs::failure(bbs::Failure::Kind::write, areas_path, e);
    return {};
  }
};

bbs::Errno read_at(bbs::File& f, std::uint64_t offset, std::uint8_t* into, std::size_t n, bool* whole) {
  // Reading fewer than n bytes is no error here: it returns 0 with *whole false, and the callers
  // take that as a record that is missing or changed. After an error *whole is not set.
  if (bbs::Errno e = f.seek(offset)) return e;
  std::size_t got = 0;
  if (bbs::Errno e = f.read(into, n, &got)) return e;
  *whole = got == n;
  return 0;
}

// Records are numbered from 1, so record 1 lies at offset 0 and record 3 two record sizes in.
// Number 0 has no place: the subtraction would wrap to a huge offset.
std::uint64_t group_offset(std::uint16_t n) { return static_cast<std::uint64_t>(n - 1) * bbs::GroupRecord::size; }
std::uint64_t area_offset(std::uint32_t k) { return static_cast<std::uint64_t>(k - 1) * bbs::AreaRecord::size; }

std::string what_of(const Plan& p) {
  const bool undo = p.operation == Operation::undo_mount || p.operation == Operation::undo_dismount;
  const bool mounting = p.operation == Operation::mount || p.operation == Operation::undo_mount;
  // A mount reads like "the mount of Games (D:, device 2)", or "(no drive, device 2)" when the
  // drive is a blank. A dismount names the group alone.
  std::string s = std::string(undo ? "the undo of the " : "the ") + (mounting ? "mount of " : "dismount of ") +
                  (p.group_name.empty() ? "group " + std::to_string(p.group_number) : p.group_name);
  if (mounting) {
    s += p.drive == ' ' ? std::string(" (no drive") : " (" + std::string(1, static_cast<char>(p.drive)) + ":";
    s += ", device " + std::to_string(p.device) + ")";
  }
  return s;
}

constexpr const char* three_files = "FGROUPS.RA, FILES.RA and DISKS.DAT";

// Whether `now` is a mix of `a` and `b` byte by byte (a write of ours cut
// anywhere, or not cut at all).
bool mix_of(const std::uint8_t* now, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  // With old bytes 10 20 and new bytes 11 21, a record holding 11 20 passes and one holding 11 22
  // does not. A foreign change that happens to use only these bytes in their places cannot be told
  // from ours.
  for (std::size_t i = 0; i < n; ++i)
    if (now[i] != a[i] && now[i] != b[i]) return false;
  return true;
}

// DISKS.DAT as a mix of the two contents: its length one of theirs, every
// byte one of theirs where they have one (or zero past the shorter).
bool disks_mix(const std::optional<Bytes>& now, const Plan& p) {
  if (!now) return true;  // a first save not yet made, or a removal made
  const Bytes& was = p.disks_was;
  const Bytes& will = p.disks_now;
  // A length between the two is refused, even if each byte would fit.
  if (now->size() != was.size() && now->size() != will.size()) return false;
  for (std::size_t i = 0; i < now->size(); ++i) {
    const std::uint8_t c = (*now)[i];
    // With 4 old bytes and 6 new ones, the byte at index 5 may be the new one or zero; at index 2
    // it must be the old or the new one.
    const bool ok = (i < was.size() && c == was[i]) || (i < will.size() && c == will[i]) ||
                    ((i >= was.size() || i >= will.size()) && c == 0);
    if (!ok) return false;
  }
  return true;
}

bool disks_hold(const std::optional<Bytes>& now, bool exists, const Bytes& bytes) {
  // When the file should not exist its bytes do not matter, only that it is absent.
  return exists ? now && *now == bytes : !now;
}

// What putting the old bytes back met: records changed by someone else.
struct PutBack {
  bbs::Status status;
  std::vector<std::string> left;
};

// Writes `plan`'s old bytes wherever a record holds its old or new bytes
// (or a mix of them), leaves and names the others, and syncs.
PutBack put_back(const catalogue::Catalogue& cat, const Plan& p, BbsFiles& files) {
  // It looks at each record before writing it, so it may be run again after a failure or a crash:
  // what is already back is passed over. The caller may mark the journal rolled back only when the
  // status here is good.
  PutBack r;
  std::array<std::uint8_t, bbs::AreaRecord::size> cur{};
  for (std::size_t i = 0; i < p.areas.size(); ++i) {
    const std::uint32_t record = p.areas.records[i];
    const auto was = p.areas.was_of(i);
    bool whole = false;
    if (bbs::Errno e = read_at(files.areas, area_offset(record), cur.data(), cur.size(), &whole)) {
      r.status = bbs::failure(bbs::Failure::Kind::read, files.areas_path, e);
      return r;
    }
    // A record that is no longer whole, because the file was cut, is also named as changed and not
    // written, as writing it would grow the file.
    if (!whole || !mix_of(cur.data(), was.data(), p.areas.now_of(i).data(), cur.size())) {
      r.left.push_back("FILES.RA record " + std::to_string(record));
      continue;
    }
    if (std::ranges::equal(cur, was)) continue;
    // What the record holds now is passed as the bytes being replaced, not the plan's new ones: a
    // write cut short may have left a mix.
    if (bbs::Errno e = bbs::replace_range(files.areas, area_offset(record), was, cur)) {
      r.status = bbs::failure(bbs::Failure::Kind::write, files.areas_path, e);
      return r;
    }
  }
  std::array<std::uint8_t, bbs::GroupRecord::size> g{};
  bool whole = false;
  if (bbs::Errno e = read_at(files.groups, group_offset(p.group_number), g.data(), g.size(), &whole)) {
    r.status = bbs::failure(bbs::Failure::Kind::read, files.groups_path, e);
    return r;
  }
  if (!whole || !mix_of(g.data(), p.group_was.data(), p.group_now.data(), g.size())) {
    r.left.push_back("FGROUPS.RA record " + std::to_string(p.group_number));
  } else if (g != p.group_was) {
    if (bbs::Errno e = bbs::replace_range(files.groups, group_offset(p.group_number), p.group_was, g)) {
      r.status = bbs::failure(bbs::Failure::Kind::write, files.groups_path, e);
      return r;
    }
  }
  // Both files must be on disk before the caller marks the journal. Otherwise a crash could leave
  // a journal that says all is back beside records that are not.
  if (bbs::Errno e = files.areas.sync()) {
    r.status = bbs::failure(bbs::Failure::Kind::write, files.areas_path, e);
    return r;
  }
  if (bbs::Errno e = files.groups.sync()) {
    r.status = bbs::failure(bbs::Failure::Kind::write, files.groups_path, e);
    return r;
  }
  std::optional<Bytes> disks;
  if (bbs::Errno e = catalogue::read_disks_file(cat, &disks)) {
    r.status = bbs::failure(bbs::Failure::Kind::read, cat.disks_path(), e);
    return r;
  }
  // DISKS.DAT comes last here, while write_plan writes it first. If the operation created it,
  // putting back means removing it.
  if (!disks_mix(disks, p)) {
    r.left.push_back("DISKS.DAT");
  } else if (!disks_hold(disks, p.disks_existed, p.disks_was)) {
    r.status = p.disks_existed ? catalogue::replace_disks_file(cat, p.disks_was) : catalogue::remove_disks_file(cat);
  }
  return r;
}

// The journal's full path, for the messages.
std::string shown_path(const catalogue::DisksHome& home, const std::string& name) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(home.dir_fd());
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  // readlink adds no closing zero and cuts a long path without saying so, so a full buffer counts
  // as cut. The bare name then has to do for the message.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return name;
  return std::string(buf, static_cast<std::size_t>(n)) + "/" + name;
}

// A failure of the journal, under its full path: looked up only then, as
// it costs a system call.
bbs::Status journal_failure(bbs::Failure::Kind kind, const catalogue::DisksHome& home, const std::string& name,
                            bbs::Errno e) {
  return bbs::failure(kind, shown_path(home, name), e);
}

// The block is overwritten in place, without a copy and a rename; this leaves the checksum valid,
// as the block is not summed. Whatever the new state claims must be synced before this is called.
bbs::Status write_state(const catalogue::DisksHome& home, const std::string& name, JournalState s) {
  using K = bbs::Failure::Kind;
  bbs::File f;
  if (bbs::Errno e = f.open_at(home.dir_fd(), name, bbs::File::Mode::read_write))
    return journal_failure(K::open, home, name, e);
  const Bytes b = state_block(s);
  if (bbs::Errno e = f.write_at(state_at, b.data(), b.size())) return journal_failure(K::write, home, name, e);
  if (bbs::Errno e = f.sync()) return journal_failure(K::write, home, name, e);
  if (bbs::Errno e = f.close()) return journal_failure(K::write, home, name, e);
  return {};
}

// What goes out of a journal at a time, once past its head: about 64 KiB.
constexpr std::size_t piece_bytes = 64 * 1024;

// The journal to `out` in pieces, in order; a large operation's journal is
// never all in memory at once, a small one goes out whole.
void emit_journal(const Plan& p, const std::function<void(std::span<const std::uint8_t>)>& out) {
  // The buffer starts as zeros, so a short group name and the gap after it always give the same
  // bytes and the same sum.
  Bytes b(header_size + 2 * bbs::GroupRecord::size + p.disks_was.size() + p.disks_now.size());
  // Room for the largest piece and the 8 bytes of the checksum, so that the buffer is not moved
  // while entries are added.
  b.reserve(std::max(b.size(), piece_bytes) + 8);
  std::copy(std::begin(magic), std::end(magic), b.begin());
  const Bytes st = state_block(JournalState::pending);
  std::copy(st.begin(), st.end(), b.begin() + state_at);
  put16(b, 16, version);
  b[18] = static_cast<std::uint8_t>(p.operation);
  b[19] = p.drive;
  b[20] = p.device;
  // Bit 0 says DISKS.DAT was there before, bit 1 that it is there afterwards: 2 for a first save,
  // 3 for a rewrite.
  b[21] = static_cast<std::uint8_t>((p.disks_existed ? 1 : 0) | (p.disks_will_exist ? 2 : 0));
  put16(b, 22, p.group_number);
  const std::string name = p.group_name.substr(0, name_room);
  b[24] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), b.begin() + 25);
  std::size_t at = 72;
  // The two identities take 72 to 95 and 96 to 119, which ends right where the counts begin.
  for (const FileIdentity* id : {&p.groups_id, &p.areas_id}) {
    put64(b, at, id->device);
    put64(b, at + 8, id->inode);
    put64(b, at + 16, id->size);
    at += 24;
  }
  put32(b, 120, static_cast<std::uint32_t>(p.disks_was.size()));
  put32(b, 124, static_cast<std::uint32_t>(p.disks_now.size()));
  put32(b, 128, static_cast<std::uint32_t>(p.areas.size()));
  put32(b, 132, static_cast<std::uint32_t>(p.areas_of_group));
  std::uint8_t* o = b.data() + header_size;
  o = std::copy(p.group_was.begin(), p.group_was.end(), o);
  o = std::copy(p.group_now.begin(), p.group_now.end(), o);
  o = std::copy(p.disks_was.begin(), p.disks_was.end(), o);
  std::copy(p.disks_now.begin(), p.disks_now.end(), o);

  Checksum sum;
  std::size_t unsummed = body_at;  // the state block is not summed
  for (std::size_t k = 0; k < p.areas.size(); ++k) {
    // The head goes out together with the first entries while they fit. If it fills a piece by
    // itself, because DISKS.DAT is large, it goes out alone before the first entry.
    if (b.size() + area_entry_size > piece_bytes) {
      sum.add(std::span(b).subspan(unsummed));
      out(b);
      b.clear();
      // Only the first piece has the unsummed bytes in front; the later ones are summed from their
      // first byte.
      unsummed = 0;
    }
    const std::size_t e = b.size();
    b.resize(e + area_entry_size);
    put32(b, e, p.areas.records[k]);
    std::memcpy(b.data() + e + 4, p.areas.was_of(k).data(), bbs::AreaRecord::size);
    std::memcpy(b.data() + e + 4 + bbs::AreaRecord::size, p.areas.now_of(k).data(), bbs::AreaRecord::size);
  }
  // Summed before the buffer grows, so the checksum does not cover itself.
  sum.add(std::span(b).subspan(unsummed));
  const std::size_t end = b.size();
  b.resize(end + 8);
  put64(b, end, sum.value());
  out(b);
}

// The journal, whole and synced under its name, or not there at all: it is
// written beside it and renamed, and the directory synced.
bbs::Status write_journal(const catalogue::DisksHome& home, const std::string& name, const Plan& plan) {
  using K = bbs::Failure::Kind;
  const std::string tmp = name + ".new";
  // A copy left by an earlier crash would make the exclusive create below fail. That there is none
  // is the usual case.
  if (bbs::Errno e = bbs::remove_file_at(home.dir_fd(), tmp); e != 0 && e != ENOENT)
    return journal_failure(K::create, home, name, e);
  bbs::File f;
  if (bbs::Errno e = f.open_at(home.dir_fd(), tmp, bbs::File::Mode::create_exclusive, 0644))
    return journal_failure(K::create, home, name, e);
  bbs::Errno e = 0;
  emit_journal(plan, [&](std::span<const std::uint8_t> piece) {
    // emit_journal cannot be stopped from here, so after the first error the remaining pieces are
    // dropped and that error is kept.
    if (e == 0) e = f.write(piece.data(), piece.size());
  });
  // The contents must be on disk before the rename: the other way round, a crash could leave the
  // journal's name on a file without its bytes.
  if (e == 0) e = f.sync();
  if (e == 0) e = f.close();
  // This replaces the journal of the previous operation, which from here on can no longer be
  // undone.
  if (e == 0) e = bbs::rename_file_at(home.dir_fd(), tmp, home.dir_fd(), name);
  if (e != 0) {
    (void)f.close();
    (void)bbs::remove_file_at(home.dir_fd(), tmp);
    return journal_failure(K::write, home, name, e);
  }
  // Without this a crash could lose the new name after the BBS files had begun to change, and
  // nothing would tell the next start to put them back.
  if ((e = bbs::sync_dir(home.dir_fd()))) return journal_failure(K::write, home, name, e);
  return {};
}

// The state of the journal there from its first page alone, however large
// it is: none when it cannot be read or is no journal; pending when the
// state block is torn.
std::optional<JournalState> first_page_state(const catalogue::DisksHome& home, const std::string& name) {
  bbs::File f;
  if (f.open_at(home.dir_fd(), name, bbs::File::Mode::read) != 0) return std::nullopt;
  Bytes head(body_at);
  std::size_t got = 0;
  if (f.read(head.data(), head.size(), &got) != 0 || got != head.size()) return std::nullopt;
  if (!std::equal(std::begin(magic), std::end(magic), head.begin())) return std::nullopt;
  const std::uint32_t s = get32(head, state_at);
  // Zero and values above 3 are refused even when the complement fits, so the cast cannot make a
  // state that does not exist.
  const bool sound = get32(head, state_at + 4) == ~s && s >= 1 && s <= 3;
  return sound ? static_cast<JournalState>(s) : JournalState::pending;
}

// Whether the journal there is one not marked done.
bool left_pending(const catalogue::DisksHome& home, const std::string& name) {
  // An empty optional equals no state, so a journal that is not there does not count as pending.
  return first_page_state(home, name) == JournalState::pending;
}

// The callers treat these differently: a journal that could not be read stays where it is for
// another try, while recover moves a damaged one aside and undo_last refuses it. *error is set
// only for none and read_failed, *plan and *state only for whole.
enum class Found { none, read_failed, damaged, whole };
Found read_journal(const catalogue::DisksHome& home, const std::string& name, Plan* plan, JournalState* state,
                   bbs::Errno* error) {
  std::string data;
  if (bbs::Errno e = bbs::read_whole_file_at(home.dir_fd(), name, &data)) {
    *error = e;
    return e == ENOENT ? Found::none : Found::read_failed;
  }
  const Bytes bytes(data.begin(), data.end());
  return decode_journal(bytes, plan, state) ? Found::whole : Found::damaged;
}

// The writes of the plan, in the order that makes it one operation.
bbs::Status write_plan(const catalogue::Catalogue& cat, const Plan& p, BbsFiles& files) {
  // DISKS.DAT is touched only when its presence or its bytes change. A failure from here on may
  // leave some of the files new and others old, which is what put_back can sort out from the
  // journal.
  if (p.disks_will_exist != p.disks_existed || p.disks_now != p.disks_was) {
    bbs::Status s = p.disks_will_exist ? catalogue::replace_disks_file(cat, p.disks_now)
                                       : catalogue::remove_disks_file(cat);
    if (s.failed()) return s;
  }
  if (p.group_now != p.group_was)
    if (bbs::Errno e = bbs::replace_range(files.groups, group_offset(p.group_number), p.group_now, p.group_was))
      return bbs::failure(bbs::Failure::Kind::write, files.groups_path, e);
  // Another program may have cut FILES.RA since the plan: a write past its
  // end now would grow it again, with records of ours and a hole.
  if (!p.areas.empty()) {
    std::uint64_t size = 0;
    if (bbs::Errno e = files.areas.size(&size)) return bbs::failure(bbs::Failure::Kind::read, files.areas_path, e);
    // A file that has grown is let through, as the planned records are still inside it. At this
    // point the group record may already be written, so the caller has to put back.
    if (size < p.areas_id.size) return bbs::failure(bbs::Failure::Kind::shrunk, files.areas_path, 0);
  }
  // Each run of adjacent records goes out with one write.
  const std::vector<std::uint32_t>& records = p.areas.records;
  // Records 5, 6, 7 and 9 go out as two writes, one of three records and one of one. This works
  // because the old and the new bytes lie in the plan in the same order as the numbers.
  for (std::size_t i = 0; i < records.size();) {
    std::size_t end = i + 1;
    while (end < records.size() && records[end] == records[end - 1] + 1) ++end;
    if (bbs::Errno e = bbs::replace_range(files.areas, area_offset(records[i]), p.areas.now_of(i, end - i),
                                          p.areas.was_of(i, end - i)))
      return bbs::failure(bbs::Failure::Kind::write, files.areas_path, e);
    i = end;
  }
  // carry_out marks the journal done right after this, and done must mean that the records are on
  // disk.
  if (bbs::Errno e = files.groups.sync()) return bbs::failure(bbs::Failure::Kind::write, files.groups_path, e);
  if (bbs::Errno e = files.areas.sync()) return bbs::failure(bbs::Failure::Kind::write, files.areas_path, e);
  return {};
}

std::string left_text(const std::vector<std::string>& left) {
  std::string s;
  // Gives "A was", "A and B were" or "A, B and C were". Both callers ask only when the list is not
  // empty.
  for (std::size_t i = 0; i < left.size(); ++i) s += (i == 0 ? "" : i + 1 == left.size() ? " and " : ", ") + left[i];
  return s + (left.size() == 1 ? " was" : " were") + " changed since by another program and left as it is";
}

}  // namespace

std::string journal_name(const std::string& disks_name) { return disks_name + ".journal"; }

// The same bytes that write_journal puts in the file, gathered in memory. The state in them is
// pending.
std::vector<std::uint8_t> encode_journal(const Plan& p) {
  Bytes b;
  emit_journal(p, [&](std::span<const std::uint8_t> piece) { b.insert(b.end(), piece.begin(), piece.end()); });
  return b;
}

bool decode_journal(const std::vector<std::uint8_t>& b, Plan* p, JournalState* state) {
  // Long enough for the fixed fields, which are read before the exact size is known.
  if (b.size() < header_size + 2 * bbs::GroupRecord::size + 8) return false;
  if (!std::equal(std::begin(magic), std::end(magic), b.begin())) return false;
  const std::uint16_t v = get16(b, 16);
  if (v != 1 && v != version) return false;
  const std::uint64_t was_size = get32(b, 120), now_size = get32(b, 124), areas = get32(b, 128);
  // Worked out in 64 bits, where three 32-bit counts cannot overflow. As the size must match
  // exactly, none of the copies below can run past the end, whatever the counts say.
  const std::uint64_t size = header_size + 2 * bbs::GroupRecord::size + was_size + now_size + areas * area_entry_size + 8;
  if (b.size() != size) return false;
  // The two versions differ only in the checksum; the layout is the same.
  const auto sum = v == 1 ? checksum_v1 : checksum;
  if (get64(b, b.size() - 8) != sum(b.data() + body_at, b.size() - 8 - body_at)) return false;
  const std::uint8_t op = b[18];
  if (op < 1 || op > 4) return false;
  // Filled apart and moved out at the end, so that a journal refused above leaves the caller's
  // plan and state as they were.
  Plan r;
  r.operation = static_cast<Operation>(op);
  r.drive = b[19];
  r.device = b[20];
  r.disks_existed = (b[21] & 1) != 0;
  r.disks_will_exist = (b[21] & 2) != 0;
  r.group_number = get16(b, 22);
  // The length byte may say up to 255, but the field holds 40.
  r.group_name.assign(b.begin() + 25, b.begin() + 25 + std::min<std::size_t>(b[24], name_room));
  std::size_t at = 72;
  for (FileIdentity* id : {&r.groups_id, &r.areas_id}) {
    *id = {get64(b, at), get64(b, at + 8), get64(b, at + 16)};
    at += 24;
  }
  r.areas_of_group = get32(b, 132);
  at = header_size;
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), bbs::GroupRecord::size, r.group_was.begin());
  at += bbs::GroupRecord::size;
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), bbs::GroupRecord::size, r.group_now.begin());
  at += bbs::GroupRecord::size;
  r.disks_was.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + was_size));
  at += was_size;
  r.disks_now.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + now_size));
  at += now_size;
  r.areas.records.reserve(areas);
  r.areas.was.reserve(areas * bbs::AreaRecord::size);
  r.areas.now.reserve(areas * bbs::AreaRecord::size);
  for (std::uint64_t k = 0; k < areas; ++k) {
    const std::span<const std::uint8_t> entry(b.data() + at, area_entry_size);
    r.areas.add(get32(b, at), entry.subspan(4, bbs::AreaRecord::size),
                entry.subspan(4 + bbs::AreaRecord::size, bbs::AreaRecord::size));
    at += area_entry_size;
  }
  // A torn state block reads as pending: the files are then put back, which
  // is a state the operation allows whether it had finished or not.
  const std::uint32_t s = get32(b, state_at);
  const bool sound = get32(b, state_at + 4) == ~s && s >= 1 && s <= 3;
  *state = sound ? static_cast<JournalState>(s) : JournalState::pending;
  *p = std::move(r);
  return true;
}

bbs::Status plan_operation(const catalogue::Catalogue& cat, std::size_t index, bool mounting, Plan* plan,
                           std::size_t piece_records) {
  // The group and its disk share one index, so it must lie within both lists.
  if (index >= cat.groups.size() || index >= cat.disks.size())
    return bbs::failure(bbs::Failure::Kind::missing_record, bbs::group_file_path(cat.system_dir), 0, 0);
  Plan p;
  p.operation = mounting ? Operation::mount : Operation::dismount;
  const Rewrite rw = mounting ? mount_rewrite(cat, index) : dismount_rewrite(cat, index);
  p.group_number = rw.group_number;
  // Without the mark, so that messages call the group by the same name whether it is mounted or
  // not.
  p.group_name = base_group_name(cat.groups[index].name);
  p.drive = cat.disks[index].drive().byte();
  p.device = cat.disks[index].device();

  // Both files must open for writing before anything is written.
  BbsFiles files;
  if (bbs::Status s = files.open(cat); s.failed()) return s;
  // carry_out opens the files again later and compares them with these, so a file exchanged or
  // resized in between stops the operation before it writes.
  p.groups_id = identity_of(files.groups);
  p.areas_id = identity_of(files.areas);

  std::optional<Bytes> disks;
  if (bbs::Errno e = catalogue::read_disks_file(cat, &disks))
    return bbs::failure(bbs::Failure::Kind::open, cat.disks_path(), e);
  p.disks_existed = disks.has_value();
  if (disks) p.disks_was = std::move(*disks);
  p.disks_now = catalogue::disks_file_bytes(cat);

  // Numbers start at 1, and group_offset would wrap on 0.
  if (p.group_number == 0) return bbs::failure(bbs::Failure::Kind::missing_record, files.groups_path, 0, 0);
  bool whole = false;
  if (bbs::Errno e = read_at(files.groups, group_offset(p.group_number), p.group_was.data(), p.group_was.size(), &whole))
    return bbs::failure(bbs::Failure::Kind::read, files.groups_path, e);
  if (!whole) return bbs::failure(bbs::Failure::Kind::missing_record, files.groups_path, 0, p.group_number);
  bbs::GroupRecord group{std::span<const std::uint8_t>(p.group_was)};
  // The check is optional. It looks at the record as it is on disk now, which may no longer be
  // what the catalogue was loaded from.
  if (rw.still_ours && !rw.still_ours(group))
    return bbs::failure(bbs::Failure::Kind::changed, files.groups_path, 0, p.group_number);
  // The change is made to a copy of the record on disk, so the fields it does not touch keep what
  // the file holds.
  rw.change_group(group);
  std::copy(group.bytes().begin(), group.bytes().end(), p.group_now.begin());

  // FILES.RA read once, in pieces: the group's records that the step changes.
  // Room for every record the file holds, as the group may have them all,
  // up to 16 MiB (about 100,000 areas; a larger group grows it): only the
  // pages written to are ever touched, where growing would copy and touch
  // everything again.
  const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(p.areas_id.size, 16 << 20));
  p.areas.was.reserve(room);
  p.areas.now.reserve(room);
  const bbs::Status read = bbs::read_group_areas(
      files.areas, files.areas_path, p.group_number,
      [&](std::uint32_t k, const bbs::AreaRecord& was) {
        // Counted before the comparison: a group of 10 areas of which 4 change gives 10 here and 4
        // entries in the plan. An area that stays the same is neither journaled nor written.
        ++p.areas_of_group;
        bbs::AreaRecord area = was;
        rw.change_area(area);
        if (std::ranges::equal(area.bytes(), was.bytes())) return;
        p.areas.add(k, was.bytes(), area.bytes());
      },
      piece_records);
  if (read.failed()) return read;
  if (bbs::Status s = files.close(); s.failed()) return s;
  *plan = std::move(p);
  return {};
}

// The order carries the guarantee: the journal is on disk as pending before the first change, and
// is marked done only after the last one is synced. A crash in between leaves a pending journal
// for recover. A failure before the journal is written changes none of the three files; a later
// one is put back here at once.
Outcome carry_out(const catalogue::Catalogue& cat, const Plan& p) {
  Outcome out;
  const std::string unchanged = std::string(three_files) + " were left as they were";
  catalogue::DisksHome home;
  if (bbs::Errno e = catalogue::find_disks_home(cat, &home)) {
    out.status = bbs::failure(bbs::Failure::Kind::open, cat.disks_path(), e);
    out.notes.push_back(unchanged);
    return out;
  }
  const std::string jname = journal_name(home.name);
  // An operation cut short and not yet put back keeps its journal until a
  // start has done so.
  if (left_pending(home, jname)) {
    // A new journal would replace the pending one and with it the only copy of the old bytes still
    // to be put back.
    bbs::Failure f = bbs::failure(bbs::Failure::Kind::write, shown_path(home, jname), EBUSY);
    out.status = f;
    out.notes.push_back(unchanged);
    out.notes.push_back("an operation cut short is not yet put back: start varnel again first");
    return out;
  }
  BbsFiles files;
  bbs::Status s = files.open(cat);
  if (!s.failed()) s = files.same_as(p);
  if (!s.failed()) s = write_journal(home, jname, p);
  if (s.failed()) {
    out.status = s;
    out.notes.push_back(unchanged);
    return out;
  }
  s = write_plan(cat, p, files);
  if (!s.failed()) s = write_state(home, jname, JournalState::done);
  // A close that fails after the mark still leads to putting back, and a successful one then turns
  // the mark into rolled_back.
  if (!s.failed()) s = files.close();
  if (!s.failed()) return out;

  // Whatever went out goes back, through descriptors of its own (a failed
  // close has let go of the others).
  out.status = s;
  (void)files.groups.close();
  (void)files.areas.close();
  PutBack back;
  back.status = files.open(cat);
  if (!back.status.failed()) back = put_back(cat, p, files);
  // Records left alone because someone else changed them do not hold this up: they are reported,
  // and another try would not treat them differently.
  if (!back.status.failed()) back.status = write_state(home, jname, JournalState::rolled_back);
  if (back.status.failed()) {
    out.notes.push_back(back.status->message());
    out.notes.push_back(std::string(three_files) + " are put back as they were at the next start of varnel");
    return out;
  }
  out.notes.push_back(unchanged);
  if (!back.left.empty()) out.notes.push_back(left_text(back.left));
  return out;
}

// Meant for the start of the program. Most starts end at the look at the first page; only a
// pending journal is read whole, and only one that fits the files at hand leads to writing.
Recovery recover(const catalogue::Catalogue& cat, bool lock_bbs) {
  Recovery r;
  catalogue::remove_save_leftovers(cat);
  catalogue::DisksHome home;
  if (catalogue::find_disks_home(cat, &home) != 0) return r;
  const std::string jname = journal_name(home.name);
  (void)bbs::remove_file_at(home.dir_fd(), jname + ".new");  // never renamed: nothing was changed
  Plan p;
  JournalState state{};
  bbs::Errno error = 0;
  auto set_aside = [&](const std::string& why) {
    // The rename frees the journal's name. Left in place, the journal would be met again at each
    // start, and carry_out would refuse new operations as long as its state read as pending.
    const std::string aside = jname + ".unapplied";
    (void)bbs::rename_file_at(home.dir_fd(), jname, home.dir_fd(), aside);
    (void)bbs::sync_dir(home.dir_fd());
    r.lines.push_back(why + "; nothing was put back from it, and it is kept as " + shown_path(home, aside));
  };
  // The kept journal of a finished operation is as large as its changes:
  // every start would pay for reading it whole.
  if (const auto head = first_page_state(home, jname); head && *head != JournalState::pending) return r;
  switch (read_journal(home, jname, &p, &state, &error)) {
    case Found::none: return r;
    case Found::read_failed:
      r.lines.push_back("Unable to read " + shown_path(home, jname) + ": " + bbs::describe_errno(error));
      r.failed = true;
      return r;
    case Found::damaged: set_aside("the journal " + shown_path(home, jname) + " is damaged"); return r;
    case Found::whole: break;
  }
  if (state != JournalState::pending) return r;
  // Putting back writes the BBS files: not while another catalogue's mount
  // or dismount runs over them.
  catalogue::BbsLock lock;
  // Without lock_bbs the lock counts as taken. Otherwise it waits up to 10 seconds; a lock that is
  // busy ends the attempt, and so does one that failed, unless the reason is a missing directory.
  // The journal stays pending, so the next start tries again.
  if (const auto got = lock_bbs ? lock.take(cat.system_dir, std::chrono::seconds(10)) : catalogue::BbsLock::Outcome::taken;
      got == catalogue::BbsLock::Outcome::busy || (got == catalogue::BbsLock::Outcome::failed && !lock.dir_missing())) {
    r.lines.push_back(what_of(p) + " was interrupted, and " + lock.failure().message() +
                      ": it is put back at the next start of varnel");
    r.failed = true;
    return r;
  }
  BbsFiles files;
  if (bbs::Status s = files.open(cat); s.failed()) {
    r.lines.push_back(what_of(p) + " was interrupted, and " + s->message() +
                      ": it is put back at the next start of varnel");
    r.failed = true;
    return r;
  }
  // The old bytes belong to other files, so trying again later would not help either; the journal
  // is put aside instead of being kept pending.
  if (files.same_as(p).failed()) {
    set_aside("the journal of " + what_of(p) + " was written for other FGROUPS.RA or FILES.RA files");
    r.failed = true;
    return r;
  }
  PutBack back = put_back(cat, p, files);
  // Marked only after put_back has synced the records. If it stops before this, the next start
  // goes through them again and skips those already back.
  if (!back.status.failed()) back.status = write_state(home, jname, JournalState::rolled_back);
  if (!back.status.failed()) back.status = files.close();
  std::string line = what_of(p) + " was interrupted; ";
  if (back.status.failed()) {
    r.lines.push_back(line + back.status->message() + ": it is put back at the next start of varnel");
    r.failed = true;
    return r;
  }
  line += std::string(three_files) + " are as they were before it";
  if (!back.left.empty()) line += ", but " + left_text(back.left);
  r.lines.push_back(line);
  return r;
}

// Everything is compared before anything is written, and a single foreign change refuses the whole
// undo, where put_back would pass over that record. The undo itself is an ordinary operation: the
// plan turned round and given to carry_out, with a journal of its own.
UndoResult undo_last(const catalogue::Catalogue& cat, bool dry_run) {
  UndoResult r;
  catalogue::DisksHome home;
  if (catalogue::find_disks_home(cat, &home) != 0) {
    r.message = "nothing to undo: no journal beside " + cat.disks_path();
    return r;
  }
  const std::string jname = journal_name(home.name);
  Plan p;
  JournalState state{};
  bbs::Errno error = 0;
  switch (read_journal(home, jname, &p, &state, &error)) {
    case Found::none: r.message = "nothing to undo: no journal beside " + cat.disks_path(); return r;
    case Found::read_failed:
      r.kind = UndoResult::Kind::failed;
      r.message = "Unable to read " + shown_path(home, jname) + ": " + bbs::describe_errno(error);
      return r;
    case Found::damaged:
      r.kind = UndoResult::Kind::refused;
      r.message = "the journal " + shown_path(home, jname) + " is damaged; nothing was undone";
      return r;
    case Found::whole: break;
  }
  // There is one step of undo and no redo: the journal of an undo has replaced that of the
  // operation it undid.
  if (p.operation == Operation::undo_mount || p.operation == Operation::undo_dismount) {
    r.message = "nothing to undo: the last operation was " + what_of(p);
    return r;
  }
  if (state != JournalState::done) {
    r.message = "nothing to undo: " + what_of(p) + " did not finish and was put back";
    return r;
  }
  BbsFiles files;
  // Opened for writing although they are only read here, so that a dry run also finds out that
  // they cannot be written.
  if (bbs::Status s = files.open(cat); s.failed()) {
    r.kind = UndoResult::Kind::refused;
    r.message = s->message() + "; nothing was undone";
    return r;
  }
  auto refuse = [&](const std::string& what) {
    r.kind = UndoResult::Kind::refused;
    r.message = what + " was changed since " + what_of(p) + "; nothing was undone";
    return r;
  };
  if (identity_of(files.groups) != p.groups_id) return refuse("FGROUPS.RA");
  if (identity_of(files.areas) != p.areas_id) return refuse("FILES.RA");
  std::array<std::uint8_t, bbs::GroupRecord::size> g{};
  bool whole = false;
  if (bbs::Errno e = read_at(files.groups, group_offset(p.group_number), g.data(), g.size(), &whole)) {
    r.kind = UndoResult::Kind::failed;
    r.message = bbs::failure(bbs::Failure::Kind::read, files.groups_path, e).message();
    return r;
  }
  // Exactly the new bytes are asked for, not a mix: the operation finished, so any difference came
  // from elsewhere.
  if (!whole || g != p.group_now) return refuse("FGROUPS.RA record " + std::to_string(p.group_number));
  std::array<std::uint8_t, bbs::AreaRecord::size> a{};
  for (std::size_t i = 0; i < p.areas.size(); ++i) {
    const std::uint32_t record = p.areas.records[i];
    if (bbs::Errno e = read_at(files.areas, area_offset(record), a.data(), a.size(), &whole)) {
      r.kind = UndoResult::Kind::failed;
      r.message = bbs::failure(bbs::Failure::Kind::read, files.areas_path, e).message();
      return r;
    }
    if (!whole || !std::ranges::equal(a, p.areas.now_of(i))) return refuse("FILES.RA record " + std::to_string(record));
  }
  std::optional<Bytes> disks;
  if (bbs::Errno e = catalogue::read_disks_file(cat, &disks)) {
    r.kind = UndoResult::Kind::failed;
    r.message = bbs::failure(bbs::Failure::Kind::read, cat.disks_path(), e).message();
    return r;
  }
  if (!disks_hold(disks, p.disks_will_exist, p.disks_now)) return refuse("DISKS.DAT");
  (void)files.close();

  const std::string counts = "DISKS.DAT, FGROUPS.RA record " + std::to_string(p.group_number) + " and " +
                             std::to_string(p.areas.size()) + (p.areas.size() == 1 ? " area record" : " area records");
  // Asked only after all the comparisons, so a dry run refuses for the same changes as a real one.
  if (dry_run) {
    r.kind = UndoResult::Kind::would_do;
    r.message = "dry run, nothing written: undo would put back " + counts + " as they were before " + what_of(p);
    return r;
  }
  // Old and new change places while the record numbers and the identities stay. The identities
  // still fit, since they were compared above and the operation rewrites records in place.
  Plan u = p;
  u.operation = p.operation == Operation::mount ? Operation::undo_mount : Operation::undo_dismount;
  std::swap(u.disks_was, u.disks_now);
  std::swap(u.disks_existed, u.disks_will_exist);
  std::swap(u.group_was, u.group_now);
  std::swap(u.areas.was, u.areas.now);
  // From here the undo's journal takes the place of the one just read. If it fails, carry_out puts
  // the files back to the state after the operation, and its notes say how far that got.
  const Outcome o = carry_out(cat, u);
  if (o.status.failed()) {
    r.kind = UndoResult::Kind::failed;
    r.message = o.status->message();
    for (const std::string& n : o.notes) r.message += "; " + n;
    return r;
  }
  r.kind = UndoResult::Kind::done;
  r.message = "undid " + what_of(p) + ": " + counts + " are as they were before it";
  return r;
}

}  // namespace mount
