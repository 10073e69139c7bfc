// SPDX-License-Identifier: MIT
#include "mount/journal_format.h"

#include <algorithm>
#include <cstring>
#include <memory>
// libxxhash's own code, compiled in from its header: one shared library
// fewer for every varnel process to load.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace mount {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char magic[8] = {'V', 'A', 'R', 'N', 'E', 'L', 'J', '\x01'};
constexpr std::uint16_t version = 3;
constexpr std::size_t name_room = 40;
constexpr std::size_t header_size = 136;
constexpr std::size_t area_entry_size = 4 + 2 * bbs::AreaRecord::size;
constexpr std::size_t group_size = bbs::GroupRecord::size;
// DISKS.DAT's bound: a record for each group number there can be.
constexpr std::uint64_t disks_bound = 65535ull * 105;
constexpr std::size_t path_room = 4096, disks_name_room = 255;
// What goes out at a time once past the head: about 64 KiB.
constexpr std::size_t piece_bytes = 64 * 1024;

void put16(std::uint8_t* b, std::uint16_t v) {
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
std::uint32_t get32(const std::uint8_t* b) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}
std::uint64_t get64(const std::uint8_t* b) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

struct StateFree {
  void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

// XXH3 taken as the bytes come, in pieces of any size.
class Hash {
 public:
  Hash() : state_(XXH3_createState()) {
    if (!state_ || XXH3_64bits_reset(state_.get()) == XXH_ERROR) throw std::bad_alloc();
  }
  void add(std::span<const std::uint8_t> b) { (void)XXH3_64bits_update(state_.get(), b.data(), b.size()); }
  std::uint64_t value() const { return XXH3_64bits_digest(state_.get()); }

 private:
  std::unique_ptr<XXH3_state_t, StateFree> state_;
};

std::size_t fixed_part(const Plan& p) {
  return header_size + 2 * group_size + p.catalogue_dir.size() + p.disks_name.size() + p.disks_was.size() +
         p.disks_will.size();
}

}  // namespace

bool is_undo(Operation op) { return op == Operation::undo_mount || op == Operation::undo_dismount; }
bool is_mounting(Operation op) { return op == Operation::mount || op == Operation::undo_mount; }

Plan reversed(const Plan& p) {
  Plan r = p;
  std::swap(r.disks_was, r.disks_will);
  std::swap(r.disks_existed, r.disks_will_exist);
  std::swap(r.group_was, r.group_will);
  std::swap(r.areas.was, r.areas.will);
  return r;
}

std::string what_of(const Plan& p) {
  const bool mounting = is_mounting(p.operation);
  std::string s = std::string(is_undo(p.operation) ? "the undo of the " : "the ") +
                  (mounting ? "mount of " : "dismount of ") +
                  (p.group_name.empty() ? "group " + std::to_string(p.group_number) : p.group_name);
  if (mounting) {
    s += p.drive == ' ' ? std::string(" (no drive") : " (" + std::string(1, static_cast<char>(p.drive)) + ":";
    s += ", device " + std::to_string(p.device) + ")";
  }
  return s;
}

std::array<std::uint8_t, 8> state_block(JournalState s) {
  std::array<std::uint8_t, 8> b{};
  put32(b.data(), static_cast<std::uint32_t>(s));
  put32(b.data() + 4, ~static_cast<std::uint32_t>(s));
  return b;
}

bool state_of_head(std::span<const std::uint8_t> head, JournalState* state) {
  if (head.size() < journal_head_size || !std::equal(std::begin(magic), std::end(magic), head.begin())) return false;
  const std::uint32_t s = get32(head.data() + journal_state_at);
  const bool sound = get32(head.data() + journal_state_at + 4) == ~s && s >= 1 && s <= 4;
  // A torn state block reads as pending: the files are then put back, a
  // state the operation allows whether it had finished or not.
  *state = sound ? static_cast<JournalState>(s) : JournalState::pending;
  return true;
}

std::uint64_t journal_size(const Plan& p) { return fixed_part(p) + p.areas.size() * area_entry_size + 8; }

// One group record a journal, whatever FGROUPS.RA's size.
std::uint64_t journal_size_bound(std::uint64_t areas_size) {
  return header_size + 2 * group_size + path_room + disks_name_room + 2 * disks_bound +
         (areas_size / bbs::AreaRecord::size + 1) * area_entry_size + 8;
}

void emit_journal(const Plan& p, const std::function<void(std::span<const std::uint8_t>)>& out) {
  Bytes b(fixed_part(p));
  b.reserve(std::max(b.size(), piece_bytes) + 8);
  std::copy(std::begin(magic), std::end(magic), b.begin());
  const auto st = state_block(JournalState::pending);
  std::copy(st.begin(), st.end(), b.begin() + journal_state_at);
  std::uint8_t* h = b.data();
  put16(h + 16, version);
  h[18] = static_cast<std::uint8_t>(p.operation);
  h[19] = p.drive;
  h[20] = p.device;
  h[21] = static_cast<std::uint8_t>((p.disks_existed ? 1 : 0) | (p.disks_will_exist ? 2 : 0));
  put16(h + 22, p.group_number);
  const std::string name = p.group_name.substr(0, name_room);
  h[24] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), h + 25);
  put64(h + 72, p.groups_size);
  put64(h + 80, p.areas_size);
  put32(h + 88, static_cast<std::uint32_t>(p.disks_was.size()));
  put32(h + 92, static_cast<std::uint32_t>(p.disks_will.size()));
  put32(h + 96, static_cast<std::uint32_t>(p.areas.size()));
  put32(h + 100, static_cast<std::uint32_t>(p.areas_of_group));
  put16(h + 104, static_cast<std::uint16_t>(p.catalogue_dir.size()));
  put16(h + 106, static_cast<std::uint16_t>(p.disks_name.size()));
  std::uint8_t* o = h + header_size;
  o = std::copy(p.group_was.begin(), p.group_was.end(), o);
  o = std::copy(p.group_will.begin(), p.group_will.end(), o);
  o = std::copy(p.catalogue_dir.begin(), p.catalogue_dir.end(), o);
  o = std::copy(p.disks_name.begin(), p.disks_name.end(), o);
  o = std::copy(p.disks_was.begin(), p.disks_was.end(), o);
  std::copy(p.disks_will.begin(), p.disks_will.end(), o);

  Hash sum;
  std::size_t unsummed = journal_head_size;  // the state block is not summed
  for (std::size_t k = 0; k < p.areas.size(); ++k) {
    if (b.size() + area_entry_size > piece_bytes) {
      sum.add(std::span(b).subspan(unsummed));
      out(b);
      b.clear();
      unsummed = 0;
    }
    const std::size_t e = b.size();
    b.resize(e + area_entry_size);
    put32(b.data() + e, p.areas.records[k]);
    std::memcpy(b.data() + e + 4, p.areas.was_of(k).data(), bbs::AreaRecord::size);
    std::memcpy(b.data() + e + 4 + bbs::AreaRecord::size, p.areas.will_of(k).data(), bbs::AreaRecord::size);
  }
  sum.add(std::span(b).subspan(unsummed));
  const std::size_t end = b.size();
  b.resize(end + 8);
  put64(b.data() + end, sum.value());
  out(b);
}

std::vector<std::uint8_t> encode_journal(const Plan& p) {
  Bytes b;
  b.reserve(journal_size(p));
  emit_journal(p, [&](std::span<const std::uint8_t> piece) { b.insert(b.end(), piece.begin(), piece.end()); });
  return b;
}

bool decode_journal(std::span<const std::uint8_t> b, Plan* p, JournalState* state) {
  if (b.size() < header_size + 2 * group_size + 8) return false;
  const std::uint8_t* h = b.data();
  if (!state_of_head(b, state) || get16(h + 16) != version) return false;
  const std::uint64_t was_size = get32(h + 88), will_size = get32(h + 92), areas = get32(h + 96);
  const std::uint64_t dir_size = get16(h + 104), name_size = get16(h + 106);
  if (was_size > disks_bound || will_size > disks_bound || dir_size > path_room || name_size > disks_name_room)
    return false;
  const std::uint64_t size =
      header_size + 2 * group_size + dir_size + name_size + was_size + will_size + areas * area_entry_size + 8;
  if (b.size() != size) return false;
  if (get64(h + b.size() - 8) != XXH3_64bits(h + journal_head_size, b.size() - 8 - journal_head_size)) return false;
  const std::uint8_t op = h[18];
  if (op < 1 || op > 4) return false;
  Plan r;
  r.operation = static_cast<Operation>(op);
  r.drive = h[19];
  r.device = h[20];
  r.disks_existed = (h[21] & 1) != 0;
  r.disks_will_exist = (h[21] & 2) != 0;
  r.group_number = get16(h + 22);
  r.group_name.assign(h + 25, h + 25 + std::min<std::size_t>(h[24], name_room));
  r.groups_size = get64(h + 72);
  r.areas_size = get64(h + 80);
  r.areas_of_group = get32(h + 100);
  const std::uint8_t* at = h + header_size;
  std::copy_n(at, group_size, r.group_was.begin());
  at += group_size;
  std::copy_n(at, group_size, r.group_will.begin());
  at += group_size;
  r.catalogue_dir.assign(at, at + dir_size);
  at += dir_size;
  r.disks_name.assign(at, at + name_size);
  at += name_size;
  r.disks_was.assign(at, at + was_size);
  at += was_size;
  r.disks_will.assign(at, at + will_size);
  at += will_size;
  r.areas.records.reserve(areas);
  r.areas.was.reserve(areas * bbs::AreaRecord::size);
  r.areas.will.reserve(areas * bbs::AreaRecord::size);
  for (std::uint64_t k = 0; k < areas; ++k, at += area_entry_size)
    r.areas.add(get32(at), {at + 4, bbs::AreaRecord::size},
                {at + 4 + bbs::AreaRecord::size, bbs::AreaRecord::size});
  *p = std::move(r);
  return true;
}

}  // namespace mount
