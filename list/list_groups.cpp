// SPDX-License-Identifier: MIT
#include "list/list_groups.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <langinfo.h>
#include <new>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

#include "bbs/area_record.h"
#include "cp437/cp437.h"
#include "bbs/file_io.h"
#include "bbs/group_record.h"
#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "bbs/record_reader.h"

namespace varlist {
namespace {

constexpr std::size_t name_column = 40;
constexpr std::size_t buffer_size = 64 * 1024;
// The longest line: number, name of 40 glyphs of up to 3 bytes, 4 numbers.
constexpr std::size_t longest_line = 3 + 5 + 3 + name_column * 3 + 4 + 4 * 6 + 1;

// The bytes of every character's text, built once per charset.
struct Glyph {
  char bytes[4];
  std::uint8_t size;
};
struct Glyphs {
  std::array<Glyph, 256> of;
  explicit Glyphs(NameCharset charset) {
    for (unsigned b = 0; b < 256; ++b) {
      char c = static_cast<char>(b);
      std::string t = charset == NameCharset::utf8 ? cp437::to_utf8(std::string_view(&c, 1))
                                                   : cp437::to_ascii(std::string_view(&c, 1));
      of[b].size = static_cast<std::uint8_t>(t.size());
      std::memcpy(of[b].bytes, t.data(), t.size());
    }
  }
};

// Only the table in use is built.
const Glyphs& utf8_glyphs() {
  static const Glyphs g(NameCharset::utf8);
  return g;
}
const Glyphs& ascii_glyphs() {
  static const Glyphs g(NameCharset::ascii);
  return g;
}
const Glyphs& glyphs(NameCharset charset) {
  return charset == NameCharset::utf8 ? utf8_glyphs() : ascii_glyphs();
}

// Eight bytes as they stand in memory, the first at the lowest address.
std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
void store8(char* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, 8);
}

constexpr std::array<char, 200> two_digits = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// v as "%5u" prints a 16-bit number, as the five low bytes of a word (the
// first character lowest). Without a branch: the numbers of a listing
// follow no pattern a branch could learn.
inline std::uint64_t number5(std::uint16_t v) {
  const std::uint32_t high = v / 10000u;  // 0..6
  const std::uint32_t low = v - high * 10000u;
  const std::uint32_t a = low / 100u, b = low - a * 100u;
  const auto pair = [](std::uint32_t i) {
    return static_cast<std::uint64_t>(static_cast<std::uint8_t>(two_digits[2 * i])) |
           static_cast<std::uint64_t>(static_cast<std::uint8_t>(two_digits[2 * i + 1])) << 8;
  };
  const std::uint64_t digits = ('0' + high) | pair(a) << 8 | pair(b) << 24;
  const unsigned leading = static_cast<unsigned>((v < 10000) + (v < 1000) + (v < 100) + (v < 10));
  const std::uint64_t blanked = (std::uint64_t{1} << (8 * leading)) - 1;
  return (digits & ~blanked) | (0x2020202020u & blanked);
}

// v right-aligned in five columns; writes eight bytes, moves on five.
char* put_number5(char* p, std::uint16_t v) {
  store8(p, number5(v));
  return p + 5;
}

// v without padding, as "%u" prints it.
char* put_number(char* p, std::uint16_t v) {
  char five[8];
  put_number5(five, v);
  std::size_t lead = 0;
  while (lead < 4 && five[lead] == ' ') ++lead;
  std::memcpy(p, five + lead, 5 - lead);
  return p + 5 - lead;
}

char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// A name (its valid characters, ending early at a NUL), padded with blanks
// to 40 characters. Each byte is one character on the screen, whatever the
// length of its UTF-8 text.
char* put_name(char* p, std::string_view name, const Glyphs& g) {
  std::size_t n = name.size();
  if (const void* nul = std::memchr(name.data(), 0, n))
    n = static_cast<std::size_t>(static_cast<const char*>(nul) - name.data());
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(name[i]);
    if (b >= 0x20 && b < 0x7F) {
      *p++ = static_cast<char>(b);
    } else {
      std::memcpy(p, g.of[b].bytes, 4);
      p += g.of[b].size;
    }
  }
  if (n < name_column) {
    std::memset(p, ' ', name_column - n);
    p += name_column - n;
  }
  return p;
}

// Standard output through one buffer; the first failure stops all writing.
class Output {
 public:
  explicit Output(int fd) : fd_(fd), buffer_(buffer_size + longest_line) {}
  bool failed() const { return error_ != 0; }
  bbs::Errno error() const { return error_; }

  // Room for one line; hand the end of what was written to `done`.
  char* line() {
    if (used_ + longest_line > buffer_.size()) flush();
    return buffer_.data() + used_;
  }
  void done(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  void text(std::string_view s) {
    for (std::size_t at = 0; at < s.size(); at += longest_line)
      done(put_text(line(), s.substr(at, longest_line)));
  }

  void flush() {
    send(buffer_.data(), used_);
    used_ = 0;
  }
  // What is buffered, then `s` as it is.
  void write(std::string_view s) {
    flush();
    send(s.data(), s.size());
  }

 private:
  void send(const char* data, std::size_t size) {
    std::size_t written = 0;
    while (error_ == 0 && written < size) {
      ssize_t w = ::write(fd_, data + written, size - written);
      if (w < 0) {
        if (errno != EINTR) error_ = errno;
      } else {
        written += static_cast<std::size_t>(w);
      }
    }
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bbs::Errno error_ = 0;
};

void say(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // nowhere left to complain
    done += static_cast<std::size_t>(w);
  }
}

// The terminal settings to put back if a signal ends the wait.
int g_key_fd = -1;
termios g_saved_termios;

extern "C" void restore_and_reraise(int sig) {
  ::tcsetattr(g_key_fd, TCSANOW, &g_saved_termios);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// One key, unechoed. Signal keys are keys too, so Ctrl+C ends the wait
// like any other and the settings are always put back.
void wait_for_one_key(int fd) {
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_key_fd = fd;
  g_saved_termios = saved;
  // SIGINT too: sent by kill, it does not come from the keyboard here.
  const int signals[] = {SIGHUP, SIGTERM, SIGQUIT, SIGINT};
  void (*old[4])(int);
  for (int i = 0; i < 4; ++i) old[i] = std::signal(signals[i], restore_and_reraise);
  if (::tcsetattr(fd, TCSANOW, &raw) == 0) {
    char c;
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(fd, TCSANOW, &saved);
  }
  for (int i = 0; i < 4; ++i) std::signal(signals[i], old[i]);
}

// A name field is copied in fixed steps of this many bytes: a row keeps
// that much, and a record has that much from its name on.
constexpr std::size_t name_copy = 32;
static_assert(bbs::AreaView::name_capacity <= name_copy && name_copy <= bbs::AreaView::name_room);

// What the listing keeps of an area when FILES.RA is read rather than
// mapped: its place, its groups and its name, a quarter of the record.
struct Row {
  std::uint32_t index = 0;
  std::array<std::uint16_t, 4> groups{};
  std::uint8_t name_length = 0;
  char name[name_copy] = {};
};

// Memory handed out in order and given back all at once, in blocks of
// 8 MiB: nothing is moved or freed while the lists are made.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (const Block& b : blocks_) ::munmap(b.start, b.size);
  }

  // n bytes, aligned for any entry.
  void* take(std::size_t n) {
    n = (n + 15) & ~std::size_t{15};
    if (n > left_) grow(n);
    void* p = at_;
    at_ += n;
    left_ -= n;
    return p;
  }

 private:
  static constexpr std::size_t block_size = 8u << 20;
  struct Block {
    void* start;
    std::size_t size;
  };
  void grow(std::size_t n) {
    const std::size_t size = std::max(n, block_size);
    void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    blocks_.push_back({m, size});
    at_ = static_cast<std::uint8_t*>(m);
    left_ = size;
  }

  std::vector<Block> blocks_;
  std::uint8_t* at_ = nullptr;
  std::size_t left_ = 0;
};

// A group's entries, in chunks that double in size up to a few thousand,
// so that neither a group of one area nor one of a million wastes memory.
template <class Entry>
struct Chunk {
  Chunk* next;
  std::uint32_t used;
  std::uint32_t capacity;
  Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
  const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
};

// The entries of each group 1..group_count, in file order: an area has one
// under every group that lists it. Entry is a Row, or the area's index
// into a mapped FILES.RA.
template <class Entry>
struct Members {
  static_assert(sizeof(Chunk<Entry>) % alignof(Entry) == 0);
  struct List {
    Chunk<Entry>* first = nullptr;
    Chunk<Entry>* last = nullptr;
  };
  Arena arena;
  std::vector<List> of_group;

  void add(std::size_t group, const Entry& entry) {
    List& list = of_group[group];
    Chunk<Entry>* c = list.last;
    if (c == nullptr || c->used == c->capacity) {
      const std::uint32_t capacity = c == nullptr ? 4 : std::min<std::uint32_t>(c->capacity * 2, 4096);
      auto* fresh =
          new (arena.take(sizeof(Chunk<Entry>) + capacity * sizeof(Entry))) Chunk<Entry>{nullptr, 0, capacity};
      (c ? c->next : list.first) = fresh;
      list.last = c = fresh;
    }
    std::memcpy(c->entries() + c->used++, &entry, sizeof entry);
  }
};

// The row of area `index`: the whole name field is copied, in one step.
Row row_of(std::uint32_t index, bbs::AreaView area) {
  Row r;
  r.index = index;
  r.groups = area.groups();
  const std::string_view name = area.name_text();
  r.name_length = static_cast<std::uint8_t>(name.size());
  std::memcpy(r.name, name.data(), name_copy);
  return r;
}

// FILES.RA once from its start, in pieces: a row for every area under
// every group 1..group_count that lists it (an area without a path is never
// listed). Returns the errno of a failed read (the rows before it stay);
// *bytes gets the count of bytes read.
bbs::Errno take_rows(bbs::File& f, std::size_t group_count, Members<Row>& m, std::uint64_t* bytes) {
  m.of_group.resize(group_count);
  return bbs::read_in_pieces<bbs::AreaView>(f, SIZE_MAX, bytes, [&](std::size_t index, bbs::AreaView area) {
    if (area.path_length() == 0) return;
    Row row;
    bool made = false;
    area.for_each_group([&](std::uint16_t n) {
      if (n > group_count) return;
      if (!made) {
        row = row_of(static_cast<std::uint32_t>(index), area);
        made = true;
      }
      m.add(n - 1u, row);
    });
  });
}

// The same of records [from, to) of a mapped FILES.RA, keeping only each
// area's index: its lines are made from the file's own bytes. of_group is
// sized beforehand.
void take_indices(const bbs::FileRecords<bbs::AreaView>& areas, std::size_t from, std::size_t to,
                  Members<std::uint32_t>& m) {
  const std::size_t group_count = m.of_group.size();
  for (std::size_t i = from; i < to; ++i) {
    const bbs::AreaView area = areas[i];
    if (area.path_length() == 0) continue;
    area.for_each_group([&](std::uint16_t n) {
      if (n <= group_count) m.add(n - 1u, static_cast<std::uint32_t>(i));
    });
  }
}

// Processors to make a large listing's lines on, besides this thread that
// writes them: one at most leaves the listing of a small one as it is.
unsigned line_makers(std::size_t lines, const ListingIo& io) {
  if (lines < io.parallel_from_lines) return 0;
  cpu_set_t cpus;
  const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return usable < 2 ? 0 : static_cast<unsigned>(std::min(usable - 1, 4));
}

// The indices of a mapped FILES.RA: a large file in parts taken on threads
// of their own as well as this one, the parts' lists then joined in file
// order. A LostPagesGuard must be alive.
class Indices {
 public:
  // False when pages were lost under it.
  bool take(const bbs::FileRecords<bbs::AreaView>& areas, std::size_t group_count, const ListingIo& io) {
    const std::size_t count = 1 + line_makers(areas.size(), io);
    parts_ = std::make_unique<Members<std::uint32_t>[]>(count);
    for (std::size_t p = 0; p < count; ++p) parts_[p].of_group.resize(group_count);
    std::vector<char> whole(count, 0);
    const auto take_part = [&](std::size_t p) {
      whole[p] = bbs::catch_lost_pages(
          [&] { take_indices(areas, areas.size() * p / count, areas.size() * (p + 1) / count, parts_[p]); });
    };
    std::vector<std::thread> threads;
    try {
      for (std::size_t p = 1; p < count; ++p) threads.emplace_back(take_part, p);
    } catch (const std::system_error&) {
      // The parts of threads not to be had are taken here.
    }
    take_part(0);
    for (std::size_t p = threads.size() + 1; p < count; ++p) take_part(p);
    for (std::thread& t : threads) t.join();
    if (std::find(whole.begin(), whole.end(), 0) != whole.end()) return false;
    for (std::size_t gi = 0; gi < group_count; ++gi) {
      auto& list = parts_[0].of_group[gi];
      for (std::size_t p = 1; p < count; ++p) {
        const auto& more = parts_[p].of_group[gi];
        if (more.first == nullptr) continue;
        (list.last ? list.last->next : list.first) = more.first;
        list.last = more.last;
      }
    }
    return true;
  }
  const Members<std::uint32_t>& all() const { return parts_[0]; }

 private:
  std::unique_ptr<Members<std::uint32_t>[]> parts_;
};

template <class Sink>
void write_group_line(Sink& out, const Glyphs& g, std::size_t n, bbs::GroupView group) {
  char* p = put_number5(out.line(), static_cast<std::uint16_t>(n));
  p = put_text(p, ")  ");
  p = put_name(p, group.name_text(), g);
  p = put_text(p, "    ");
  p = put_number(p, group.security());
  *p++ = '\n';
  out.done(p);
}

// Printable ASCII only (so no NUL either): the name can be copied as it
// is. Eight bytes at a time, with the bytes past the name as letters: a
// byte below 0x20 sets its top bit in the subtraction, 0x7F in the
// addition, anything above on its own; a borrow or carry into the next
// byte comes only from a byte found already.
bool plain_name(const char* name, std::size_t n) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  std::uint64_t found = 0;
  for (std::size_t at = 0; at < name_copy; at += 8) {
    const std::size_t have = n > at ? n - at : 0;
    const std::uint64_t kept = have >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * have)) - 1;
    const std::uint64_t w = (load8(name + at) & kept) | ('A' * ones & ~kept);
    found |= ((w - 0x20 * ones) | (w + ones) | w) & (0x80 * ones);
  }
  return found == 0;
}

constexpr char blanks[name_column + 1] = "                                        ";

// The last number written in a column and its text: the groups of the
// areas listed one after another are mostly the same few.
struct LastNumber {
  std::uint32_t value = 0x10000;  // none yet
  std::uint64_t text = 0;
  std::uint64_t of(std::uint16_t v) {
    if (v != value) {
      value = v;
      text = number5(v);
    }
    return text;
  }
};

// Makes the areas' lines into a Sink: Output, or Lines kept in memory.
template <class Sink>
class AreaLines {
 public:
  AreaLines(Sink& out, const Glyphs& g) : out_(out), glyphs_(g) {}

  // An area's line from its index, its groups and its name (n characters,
  // with name_copy bytes readable at `name`).
  void write(std::uint32_t index, const std::array<std::uint16_t, 4>& groups, const char* name, std::size_t n) {
    char* p = out_.line();
    // Area numbers are 16-bit counters, as the BBS's own tools print them.
    store8(p, 0x202020u | number5(static_cast<std::uint16_t>(index + 1)) << 24);
    std::memcpy(p + 8, ")  ", 3);
    char* q;
    if (plain_name(name, n)) {
      // Fixed-size copies: the name field, then blanks from the end of the
      // name over the rest of the column.
      std::memcpy(p + 11, name, name_copy);
      std::memcpy(p + 11 + n, blanks, name_column);
      q = p + 11 + name_column;
    } else {
      q = put_name(p + 11, std::string_view(name, n), glyphs_);
    }
    std::memcpy(q, "    ", 4);
    store8(q + 4, last_[0].of(groups[0]) | std::uint64_t{' '} << 40);
    store8(q + 10, last_[1].of(groups[1]) | std::uint64_t{' '} << 40);
    store8(q + 16, last_[2].of(groups[2]) | std::uint64_t{' '} << 40);
    store8(q + 22, last_[3].of(groups[3]) | std::uint64_t{'\n'} << 40);
    out_.done(q + 28);
  }

 private:
  Sink& out_;
  const Glyphs& glyphs_;
  LastNumber last_[4];
};

// Every named group's line, each followed by its areas' lines, which
// `areas(group index)` writes. With `first_only`, only the first named
// group is listed.
template <class Areas>
void write_listing(Output& out, const Glyphs& g, const bbs::FileRecords<bbs::GroupView>& groups, bool first_only,
                   Areas areas) {
  for (std::size_t gi = 0; gi < groups.size() && !out.failed(); ++gi) {
    const bbs::GroupView group = groups[gi];
    if (group.is_empty()) continue;
    write_group_line(out, g, gi + 1, group);
    areas(gi);
    if (first_only) break;
  }
}

// From the rows of a FILES.RA that was read. With `cut_short` (it could not
// be read to its end) only the first group is listed, with the areas read
// before the failure: any group may have more areas past it.
void write_read_listing(Output& out, const Glyphs& g, const bbs::FileRecords<bbs::GroupView>& groups,
                        const Members<Row>& m, bool cut_short) {
  AreaLines<Output> lines(out, g);
  write_listing(out, g, groups, cut_short, [&](std::size_t gi) {
    for (const Chunk<Row>* c = m.of_group[gi].first; c != nullptr; c = c->next)
      for (std::uint32_t i = 0; i < c->used; ++i) {
        const Row& r = c->entries()[i];
        lines.write(r.index, r.groups, r.name, r.name_length);
      }
  });
}

// The listing of a mapped FILES.RA in order, as pieces: a chunk of a
// group's areas, after the group's line when it is its first (a named group
// without areas is a piece of its line alone).
struct Piece {
  std::uint32_t group;                     // its index in FGROUPS.RA
  const Chunk<std::uint32_t>* chunk;       // nullptr: no areas
  bool group_line;
};

std::vector<Piece> pieces_of(const bbs::FileRecords<bbs::GroupView>& groups, const Members<std::uint32_t>& m) {
  std::vector<Piece> pieces;
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    if (groups[gi].is_empty()) continue;
    const auto group = static_cast<std::uint32_t>(gi);
    const Chunk<std::uint32_t>* c = m.of_group[gi].first;
    if (c == nullptr) pieces.push_back({group, nullptr, true});
    for (bool first = true; c != nullptr; c = c->next, first = false) pieces.push_back({group, c, first});
  }
  return pieces;
}

std::size_t lines_of(const Piece& p) { return (p.group_line ? 1 : 0) + (p.chunk ? p.chunk->used : 0); }

// Writes the lines of pieces [from, to) of a mapped FILES.RA. A group's
// areas lie anywhere in the file: their fields are first gathered a batch
// at a time in a tight loop, whose reads of far-apart records the processor
// overlaps, then their lines are made from the batch.
template <class Sink>
void write_pieces(Sink& out, const Glyphs& g, const bbs::FileRecords<bbs::GroupView>& groups,
                  const bbs::FileRecords<bbs::AreaView>& areas, const Piece* from, const Piece* to) {
  constexpr std::uint32_t batch_size = 256;
  Row batch[batch_size];
  AreaLines<Sink> lines(out, g);
  for (const Piece* p = from; p != to; ++p) {
    if (p->group_line) write_group_line(out, g, p->group + 1u, groups[p->group]);
    if (p->chunk == nullptr) continue;
    const std::uint32_t* at = p->chunk->entries();
    const std::uint32_t used = p->chunk->used;
    for (std::uint32_t start = 0; start < used; start += batch_size) {
      const std::uint32_t n = std::min(batch_size, used - start);
      for (std::uint32_t i = 0; i < n; ++i) batch[i] = row_of(at[start + i], areas[at[start + i]]);
      for (std::uint32_t i = 0; i < n; ++i) lines.write(batch[i].index, batch[i].groups, batch[i].name, batch[i].name_length);
    }
  }
}

// Every piece's lines on this thread. False when pages were lost.
bool write_all_pieces(Output& out, const Glyphs& g, const bbs::FileRecords<bbs::GroupView>& groups,
                      const bbs::FileRecords<bbs::AreaView>& areas, const std::vector<Piece>& pieces) {
  return bbs::catch_lost_pages([&] { write_pieces(out, g, groups, areas, pieces.data(), pieces.data() + pieces.size()); });
}

// Lines kept in memory, in a buffer that grows and is used again.
class Lines {
 public:
  char* line() {
    if (used_ + longest_line > buffer_.size()) buffer_.resize(std::max<std::size_t>(2 * buffer_.size(), buffer_size));
    return buffer_.data() + used_;
  }
  void done(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  std::string_view text() const { return {buffer_.data(), used_}; }
  void clear() { used_ = 0; }

 private:
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// The lines of every piece from `makers` threads, a task of pieces at a
// time, each into one of a ring of buffers; this thread writes them in
// their order. The listing ends at the first task whose pages were lost
// (false is returned) or at the first failed write.
bool write_pieces_in_parallel(Output& out, const Glyphs& g, const bbs::FileRecords<bbs::GroupView>& groups,
                              const bbs::FileRecords<bbs::AreaView>& areas, const std::vector<Piece>& pieces,
                              unsigned makers) {
  constexpr std::size_t task_lines = 8192;
  std::vector<std::size_t> task_start{0};  // task k: pieces [task_start[k], task_start[k + 1])
  for (std::size_t i = 0, lines = 0; i < pieces.size(); ++i) {
    lines += lines_of(pieces[i]);
    if (lines >= task_lines || i + 1 == pieces.size()) {
      task_start.push_back(i + 1);
      lines = 0;
    }
  }
  const std::size_t tasks = task_start.size() - 1;

  struct Slot {
    Lines lines;
    std::size_t task = SIZE_MAX;  // the task whose lines are ready here
  };
  std::vector<Slot> slots(2 * makers);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t written = 0;           // tasks written so far
  std::size_t lost = SIZE_MAX;       // the first task whose pages were lost
  bool stop = false;
  std::atomic<std::size_t> next{0};

  const auto make = [&] {
    for (;;) {
      const std::size_t k = next.fetch_add(1);
      if (k >= tasks) return;
      Slot& slot = slots[k % slots.size()];
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || k < written + slots.size(); });
        if (stop) return;
      }
      slot.lines.clear();
      const bool whole = bbs::catch_lost_pages([&] {
        write_pieces(slot.lines, g, groups, areas, pieces.data() + task_start[k], pieces.data() + task_start[k + 1]);
      });
      {
        const std::lock_guard lock(mutex);
        if (whole) slot.task = k;
        else lost = std::min(lost, k);
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  try {
    for (unsigned i = 0; i < makers; ++i) threads.emplace_back(make);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those there are make all the lines.
  }
  if (threads.empty()) return write_all_pieces(out, g, groups, areas, pieces);
  for (std::size_t k = 0; k < tasks && !out.failed(); ++k) {
    Slot& slot = slots[k % slots.size()];
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slot.task == k || lost <= k; });
      if (lost <= k) break;
    }
    out.write(slot.lines.text());
    {
      const std::lock_guard lock(mutex);
      slot.task = SIZE_MAX;
      written = k + 1;
    }
    changed.notify_all();
  }
  {
    const std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  for (std::thread& t : threads) t.join();
  return lost == SIZE_MAX;
}

// The listing of a mapped FILES.RA, whose pages must be caught if lost.
bool write_mapped_listing(Output& out, const Glyphs& g, const bbs::FileRecords<bbs::GroupView>& groups,
                          const bbs::FileRecords<bbs::AreaView>& areas, const Members<std::uint32_t>& m,
                          const ListingIo& io) {
  const std::vector<Piece> pieces = pieces_of(groups, m);
  std::size_t lines = 0;
  for (const Piece& p : pieces) lines += lines_of(p);
  if (const unsigned makers = line_makers(lines, io))
    return write_pieces_in_parallel(out, g, groups, areas, pieces, makers);
  return write_all_pieces(out, g, groups, areas, pieces);
}

std::string unable_to_open(const std::string& path) { return "\n\nUnable to open " + path + "!\n"; }

int report_open_failure(const std::string& path, const ListingIo& io) {
  Output out(io.out_fd);
  out.text(unable_to_open(path));
  out.flush();
  if (io.failure_to_err) say(io.err_fd, "varlist: Unable to open " + path + "!\n");
  if (out.failed())
    say(io.err_fd, "varlist: cannot write to standard output: " + bbs::describe_errno(out.error()) + "\n");
  if (io.wait_for_key) wait_for_one_key(io.key_fd);
  return open_failed;
}

}  // namespace

NameCharset locale_charset() {
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset && std::strcmp(codeset, "UTF-8") == 0 ? NameCharset::utf8 : NameCharset::ascii;
}

int list_groups(const std::string& system_dir, NameCharset charset, const ListingIo& io) {
  // Paths reach the terminal through the same filter as names: $RA may
  // hold any byte.
  const auto shown = [&](const std::string& path) { return cp437::path_for_terminal(path, charset == NameCharset::utf8); };
  const std::string groups_at = bbs::group_file_path(system_dir);
  const std::string group_path = shown(groups_at);
  bbs::File group_file;
  if (bbs::open_for_reading(group_file, groups_at) != 0) return report_open_failure(group_path, io);
  const std::string areas_at = bbs::area_file_path(system_dir);
  const std::string area_path = shown(areas_at);
  bbs::File area_file;
  if (bbs::open_for_reading(area_file, areas_at) != 0) return report_open_failure(area_path, io);

  // Its size now, to tell a file that shrinks under the listing from one
  // that ends early.
  struct stat area_stat;
  const bool area_sized = ::fstat(area_file.fd(), &area_stat) == 0 && S_ISREG(area_stat.st_mode);

  // FILES.RA mapped when it can be, so that its lines are made from the
  // page cache's own pages; else read once in pieces, keeping what is
  // listed. Then FGROUPS.RA whole (group numbers are 16-bit: records past
  // 65535 are never read).
  using Source = bbs::RecordBytes::Source;
  bbs::FileRecords<bbs::AreaView> mapped;
  if (io.map_area_file) (void)mapped.load(area_file, Source::map);  // nothing mapped: read below
  bbs::FileRecords<bbs::GroupView> groups;
  const bbs::Errno group_error = groups.load(group_file, Source::read, bbs::max_group_records);
  const Glyphs& g = glyphs(charset);
  Output out(io.out_fd);
  bbs::Errno area_error = 0;
  bool shrank = false;
  const auto records_at_open = [&] { return static_cast<std::uint64_t>(area_stat.st_size) / bbs::AreaView::size; };
  if (mapped.mapped()) {
    // Pages lost under the listing (the file cut shorter, or a failed
    // read of the disk) end it where it is; what it wrote is whole lines.
    shrank = area_sized && mapped.size() < records_at_open();
    const bbs::LostPagesGuard guard;
    Indices indices;
    if (!shrank && !(indices.take(mapped, groups.size(), io) &&
                     write_mapped_listing(out, g, groups, mapped, indices.all(), io))) {
      struct stat now;
      shrank = ::fstat(area_file.fd(), &now) == 0 &&
               static_cast<std::uint64_t>(now.st_size) / bbs::AreaView::size < mapped.size();
      if (!shrank) area_error = EIO;
    }
  } else {
    Members<Row> members;
    std::uint64_t area_bytes = 0;
    area_error = take_rows(area_file, groups.size(), members, &area_bytes);
    shrank = area_error == 0 && area_sized && area_bytes < static_cast<std::uint64_t>(area_stat.st_size);
    if (!shrank) write_read_listing(out, g, groups, members, area_error != 0);
  }
  out.flush();

  const bbs::Errno group_close = group_file.close();
  const bbs::Errno area_close = area_file.close();
  if (out.failed()) {
    say(io.err_fd, "varlist: cannot write to standard output: " + bbs::describe_errno(out.error()) + "\n");
    return output_failed;
  }
  int status = listed;
  for (auto [error, path] : {std::pair{group_error, &group_path}, std::pair{area_error, &area_path}}) {
    if (error == 0) continue;
    say(io.err_fd, "varlist: error reading " + *path + ": " + bbs::describe_errno(error) + "\n");
    status = read_failed;
  }
  if (shrank) {
    say(io.err_fd, "varlist: " + area_path + " shrank while it was being read\n");
    status = read_failed;
  }
  if (status != listed) return status;
  for (auto [error, path] : {std::pair{group_close, &group_path}, std::pair{area_close, &area_path}}) {
    if (error == 0) continue;
    say(io.err_fd, "varlist: error closing " + *path + ": " + bbs::describe_errno(error) + "\n");
    status = close_failed;
  }
  return status;
}

}  // namespace varlist
