// SPDX-License-Identifier: MIT
// The least work of one `varnel mount` or `dismount` of group GROUP, as a
// process of its own: DISKS.DAT and group record GROUP read, FILES.RA read
// once in 1 MiB pieces keeping the group's records, and those records and
// the group record written back in place, each run of adjacent records with
// one write. With SYNCS 1 it also does what the commands do to make the
// operation safe, with the same fsyncs: a journal of the old and new bytes
// written beside DISKS.DAT, synced and renamed into place, the directory synced,
// both BBS files synced after the writes, then the journal marked done and
// synced.
//   mount-floor RA START GROUP GROUP_AT ALT_AT SYNCS
// GROUP_AT and ALT_AT are the byte offsets of an area's group and of its
// three alt groups. It uses the C library alone (no C++ runtime is loaded),
// formats nothing and changes no byte's value.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr size_t group_size = 153;
constexpr size_t area_size = 168;
constexpr size_t piece_records = (1 << 20) / area_size;
unsigned char piece[piece_records * area_size];

int open_in(const char* dir, const char* name, int flags) {
  char path[4096];
  const size_t d = strlen(dir), n = strlen(name);
  if (d + 1 + n + 1 > sizeof path) return -1;
  memcpy(path, dir, d);
  path[d] = '/';
  memcpy(path + d + 1, name, n + 1);
  return open(path, flags | O_CLOEXEC, 0644);
}

bool write_all(int fd, const void* p, size_t n, off_t at) {
  return pwrite(fd, p, n, at) == static_cast<ssize_t>(n);
}

unsigned u16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// The group's records: their bytes one after another, and where each run
// of adjacent ones starts in FILES.RA and in those bytes.
struct Kept {
  unsigned char* bytes = nullptr;
  size_t count = 0, room = 0;
  off_t* run_at = nullptr;      // offset in FILES.RA
  size_t* run_first = nullptr;  // index in bytes, in records
  size_t* run_count = nullptr;
  size_t runs = 0, run_room = 0;
};

bool keep(Kept& k, const unsigned char* rec, off_t at) {
  if (k.count == k.room) {
    k.room = k.room ? 2 * k.room : 1024;
    k.bytes = static_cast<unsigned char*>(realloc(k.bytes, k.room * area_size));
    if (!k.bytes) return false;
  }
  const bool joins = k.runs > 0 && k.run_at[k.runs - 1] + static_cast<off_t>(k.run_count[k.runs - 1] * area_size) == at;
  if (!joins) {
    if (k.runs == k.run_room) {
      k.run_room = k.run_room ? 2 * k.run_room : 256;
      k.run_at = static_cast<off_t*>(realloc(k.run_at, k.run_room * sizeof(off_t)));
      k.run_first = static_cast<size_t*>(realloc(k.run_first, k.run_room * sizeof(size_t)));
      k.run_count = static_cast<size_t*>(realloc(k.run_count, k.run_room * sizeof(size_t)));
      if (!k.run_at || !k.run_first || !k.run_count) return false;
    }
    k.run_at[k.runs] = at;
    k.run_first[k.runs] = k.count;
    k.run_count[k.runs] = 0;
    ++k.runs;
  }
  memcpy(k.bytes + k.count * area_size, rec, area_size);
  ++k.count;
  ++k.run_count[k.runs - 1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const char* ra = argv[1];
  const char* start = argv[2];
  const unsigned group = static_cast<unsigned>(strtoul(argv[3], nullptr, 10));
  const size_t group_at = strtoul(argv[4], nullptr, 10), alt_at = strtoul(argv[5], nullptr, 10);
  const bool syncs = argv[6][0] == '1';
  if (group == 0) return 2;

  // The catalogue read.
  unsigned char disks[4096];
  const int d = open_in(start, "DISKS.DAT", O_RDONLY);
  if (d < 0 || read(d, disks, sizeof disks) < 0 || close(d) != 0) return 1;

  const int g = open_in(ra, "FGROUPS.RA", O_RDWR);
  const int f = open_in(ra, "FILES.RA", O_RDWR);
  if (g < 0 || f < 0) return 1;
  unsigned char group_rec[group_size];
  const off_t group_off = static_cast<off_t>(group - 1) * group_size;
  if (pread(g, group_rec, group_size, group_off) != static_cast<ssize_t>(group_size)) return 1;

  Kept kept;
  for (off_t at = 0;;) {
    const ssize_t got = read(f, piece, sizeof piece);
    if (got < 0) return 1;
    const size_t whole = static_cast<size_t>(got) / area_size;
    for (size_t i = 0; i < whole; ++i) {
      const unsigned char* r = piece + i * area_size;
      if (u16(r + group_at) == group || u16(r + alt_at) == group || u16(r + alt_at + 2) == group ||
          u16(r + alt_at + 4) == group)
        if (!keep(kept, r, at + static_cast<off_t>(i * area_size))) return 1;
    }
    at += static_cast<off_t>(whole * area_size);
    if (static_cast<size_t>(got) < sizeof piece) break;
  }

  int journal = -1;
  if (syncs) {
    // The old bytes go first, where a recovery finds them.
    const int dir = open(start, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    journal = open_in(start, "FLOOR.journal.new", O_RDWR | O_CREAT | O_TRUNC);
    if (dir < 0 || journal < 0) return 1;
    // Old and new bytes of each record, as a recovery needs both to tell
    // whether a record still holds the operation's (the floor changes no
    // value, so the same bytes twice).
    const size_t areas_bytes = kept.count * area_size;
    if (!write_all(journal, group_rec, group_size, 0) || !write_all(journal, group_rec, group_size, group_size) ||
        !write_all(journal, kept.bytes, areas_bytes, static_cast<off_t>(2 * group_size)) ||
        !write_all(journal, kept.bytes, areas_bytes, static_cast<off_t>(2 * group_size + areas_bytes)) ||
        fsync(journal) != 0)
      return 1;
    char from[4096], to[4096];
    const size_t n = strlen(start);
    if (n + 32 > sizeof from) return 1;
    memcpy(from, start, n);
    memcpy(to, start, n);
    memcpy(from + n, "/FLOOR.journal.new", 19);
    memcpy(to + n, "/FLOOR.journal", 15);
    if (rename(from, to) != 0 || fsync(dir) != 0 || close(dir) != 0) return 1;
  }

  if (!write_all(g, group_rec, group_size, group_off)) return 1;
  for (size_t r = 0; r < kept.runs; ++r)
    if (!write_all(f, kept.bytes + kept.run_first[r] * area_size, kept.run_count[r] * area_size, kept.run_at[r]))
      return 1;
  if (syncs) {
    const unsigned char done[8] = {2, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF};
    if (fsync(g) != 0 || fsync(f) != 0 || !write_all(journal, done, sizeof done, 8) || fsync(journal) != 0 ||
        close(journal) != 0)
      return 1;
  }
  if (close(g) != 0 || close(f) != 0) return 1;
  free(kept.bytes);
  free(kept.run_at);
  free(kept.run_first);
  free(kept.run_count);
  return 0;
}
