// SPDX-License-Identifier: MIT
#include "list/list_groups.h"

#include <algorithm>
#include <array>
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

// v right-aligned in five columns, as "%5u" prints a 16-bit number.
char* put_number5(char* p, std::uint16_t v) {
  if (v == 0) {  // most alt_groups
    std::memcpy(p, "    0", 5);
    return p + 5;
  }
  char digits[5] = {' ', ' ', ' ', ' ', '0'};
  for (int i = 4; v != 0; --i, v = static_cast<std::uint16_t>(v / 10)) digits[i] = static_cast<char>('0' + v % 10);
  std::memcpy(p, digits, 5);
  return p + 5;
}

// v without padding, as "%u" prints it.
char* put_number(char* p, std::uint16_t v) {
  char five[5];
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
    std::size_t written = 0;
    while (error_ == 0 && written < used_) {
      ssize_t w = ::write(fd_, buffer_.data() + written, used_ - written);
      if (w < 0) {
        if (errno != EINTR) error_ = errno;
      } else {
        written += static_cast<std::size_t>(w);
      }
    }
    used_ = 0;
  }

 private:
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

// What the listing keeps of an area it lists: its place, its groups and
// its name, a quarter of the record.
struct Row {
  std::uint32_t index = 0;
  std::array<std::uint16_t, 4> groups{};
  std::uint8_t name_length = 0;
  char name[bbs::AreaView::name_capacity] = {};
};

// Memory handed out in order and given back all at once, in blocks of
// 8 MiB: nothing is moved or freed while the rows are gathered.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (const Block& b : blocks_) ::munmap(b.start, b.size);
  }

  // n bytes, aligned for any row.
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

// A group's rows, in chunks that double in size up to a few thousand rows,
// so that neither a group of one area nor one of a million wastes memory.
struct Chunk {
  Chunk* next;
  std::uint32_t used;
  std::uint32_t capacity;
  Row* rows() { return reinterpret_cast<Row*>(this + 1); }
  const Row* rows() const { return reinterpret_cast<const Row*>(this + 1); }
};
static_assert(sizeof(Chunk) % alignof(Row) == 0);

struct RowList {
  Chunk* first = nullptr;
  Chunk* last = nullptr;
};

// The rows of each group 1..group_count, in file order: an area is kept
// once under every group that lists it, so that each group's lines are
// made from memory read in order.
struct Members {
  Arena arena;
  std::vector<RowList> of_group;

  void add(std::size_t group, const Row& row) {
    RowList& list = of_group[group];
    Chunk* c = list.last;
    if (c == nullptr || c->used == c->capacity) {
      const std::uint32_t capacity = c == nullptr ? 4 : std::min<std::uint32_t>(c->capacity * 2, 4096);
      auto* fresh = new (arena.take(sizeof(Chunk) + capacity * sizeof(Row))) Chunk{nullptr, 0, capacity};
      (c ? c->next : list.first) = fresh;
      list.last = c = fresh;
    }
    std::memcpy(c->rows() + c->used++, &row, sizeof row);
  }
};

struct Listing {
  const bbs::FileRecords<bbs::GroupView>& groups;
  const Glyphs& glyphs;
  Output out;
  Members members;
};

// FILES.RA once from its start, in pieces: a row for every area under
// every group 1..group_count that lists it (an area without a path is never
// listed). Returns the errno of a failed read (the rows before it stay);
// *bytes gets the count of bytes read.
bbs::Errno take_rows(bbs::File& f, std::size_t group_count, Members& m, std::uint64_t* bytes) {
  m.of_group.resize(group_count);
  return bbs::read_in_pieces<bbs::AreaView>(f, SIZE_MAX, bytes, [&](std::size_t index, bbs::AreaView area) {
    if (area.path_length() == 0) return;
    Row row;
    bool made = false;
    area.for_each_group([&](std::uint16_t n) {
      if (n > group_count) return;
      if (!made) {
        row.index = static_cast<std::uint32_t>(index);
        row.groups = area.groups();
        const std::string_view name = area.name_text();
        row.name_length = static_cast<std::uint8_t>(name.size());
        std::memcpy(row.name, name.data(), name.size());
        made = true;
      }
      m.add(n - 1u, row);
    });
  });
}

void write_group_line(Listing& l, std::size_t n, bbs::GroupView group) {
  char* p = put_number5(l.out.line(), static_cast<std::uint16_t>(n));
  p = put_text(p, ")  ");
  p = put_name(p, group.name_text(), l.glyphs);
  p = put_text(p, "    ");
  p = put_number(p, group.security());
  *p++ = '\n';
  l.out.done(p);
}

// Printable ASCII only (so no NUL either): the name can be copied as it is.
bool plain_name(std::string_view name) {
  for (char c : name)
    if (static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) - 0x20) >= 0x5F) return false;
  return true;
}

constexpr char blanks[name_column + 1] = "                                        ";

void write_area_line(Listing& l, const Row& row) {
  const std::string_view field(row.name, row.name_length);
  const std::size_t n = field.size();
  char* p = l.out.line();
  char* name;
  std::memcpy(p, "   ", 3);
  // Area numbers are 16-bit counters, as the BBS's own tools print them.
  put_number5(p + 3, static_cast<std::uint16_t>(row.index + 1));
  std::memcpy(p + 8, ")  ", 3);
  name = p + 11;
  if (plain_name(field)) {
    // Fixed-size copies: the whole name field, then blanks from the end of
    // the name over the rest of the column.
    std::memcpy(name, row.name, sizeof row.name);
    std::memcpy(name + n, blanks, name_column);
    p = name + name_column;
  } else {
    p = put_name(name, field, l.glyphs);
  }
  std::memcpy(p, "    ", 4);
  p = put_number5(p + 4, row.groups[0]);
  for (std::size_t j = 1; j < 4; ++j) {
    *p++ = ' ';
    p = put_number5(p, row.groups[j]);
  }
  *p++ = '\n';
  l.out.done(p);
}

// With `cut_short` (FILES.RA could not be read to its end) only the first
// group is listed, with the areas read before the failure: any group may
// have more areas past it.
void write_listing(Listing& l, bool cut_short) {
  const std::size_t group_count = l.groups.size();
  bool first = true;
  for (std::size_t gi = 0; gi < group_count && !l.out.failed(); ++gi) {
    const bbs::GroupView group = l.groups[gi];
    if (group.is_empty()) continue;
    if (cut_short && !first) break;
    first = false;
    write_group_line(l, gi + 1, group);
    for (const Chunk* c = l.members.of_group[gi].first; c != nullptr; c = c->next)
      for (std::uint32_t i = 0; i < c->used; ++i) write_area_line(l, c->rows()[i]);
  }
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

  // FGROUPS.RA whole (group numbers are 16-bit: records past 65535 are
  // never read), then FILES.RA once, in pieces, keeping what is listed.
  bbs::FileRecords<bbs::GroupView> groups;
  const bbs::Errno group_error = groups.load(group_file, bbs::RecordBytes::Source::read, bbs::max_group_records);
  Listing listing{groups, glyphs(charset), Output(io.out_fd), {}};
  std::uint64_t area_bytes = 0;
  const bbs::Errno area_error = take_rows(area_file, groups.size(), listing.members, &area_bytes);
  const bool shrank =
      area_error == 0 && area_sized && area_bytes < static_cast<std::uint64_t>(area_stat.st_size);
  if (!shrank) {
    write_listing(listing, area_error != 0);
  }
  Output& out = listing.out;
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
