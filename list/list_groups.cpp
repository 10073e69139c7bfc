// SPDX-License-Identifier: MIT
#include "list/list_groups.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <langinfo.h>
#include <string_view>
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
  const int signals[] = {SIGHUP, SIGTERM, SIGQUIT};
  void (*old[3])(int);
  for (int i = 0; i < 3; ++i) old[i] = std::signal(signals[i], restore_and_reraise);
  if (::tcsetattr(fd, TCSANOW, &raw) == 0) {
    char c;
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(fd, TCSANOW, &saved);
  }
  for (int i = 0; i < 3; ++i) std::signal(signals[i], old[i]);
}

// The areas of each group 1..group_count, in file order:
// members[first[n - 1] .. first[n]) belong to group n.
struct Members {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> next;
};

// Everything one listing works with, made before the mapped records are
// touched (see write_listing).
struct Listing {
  const bbs::FileRecords<bbs::AreaView>& areas;
  const bbs::FileRecords<bbs::GroupView>& groups;
  const Glyphs& glyphs;
  Output out;
  Members members;
};

// Calls each(n) once for every group 1..group_count that lists the area.
// An area without a path is never listed.
template <class Each>
void for_each_listing_group(bbs::AreaView area, std::size_t group_count, Each each) {
  if (area.path_length() == 0) return;
  area.for_each_group([&](std::uint16_t n) {
    if (n <= group_count) each(n);
  });
}

void find_members(Listing& l, std::size_t group_count) {
  Members& m = l.members;
  m.first.assign(group_count + 1, 0);
  for (bbs::AreaView area : l.areas) for_each_listing_group(area, group_count, [&](std::uint16_t n) { ++m.first[n]; });
  for (std::size_t n = 1; n <= group_count; ++n) m.first[n] += m.first[n - 1];
  m.members.resize(m.first[group_count]);
  m.next.assign(m.first.begin(), m.first.end() - 1);
  for (std::size_t a = 0; a < l.areas.size(); ++a)
    for_each_listing_group(l.areas[a], group_count,
                           [&](std::uint16_t n) { m.members[m.next[n - 1]++] = static_cast<std::uint32_t>(a); });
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

void write_area_line(Listing& l, std::uint32_t index, bbs::AreaView area) {
  const auto owners = area.groups();
  const std::string_view field = area.name_text();
  const std::size_t n = field.size();
  char* p = l.out.line();
  char* name;
  std::memcpy(p, "   ", 3);
  // Area numbers are 16-bit counters, as the BBS's own tools print them.
  put_number5(p + 3, static_cast<std::uint16_t>(index + 1));
  std::memcpy(p + 8, ")  ", 3);
  name = p + 11;
  if (plain_name(field)) {
    // Fixed-size copies: the whole name field, then blanks from the end of
    // the name over the rest of the column.
    std::memcpy(name, field.data(), bbs::AreaView::name_capacity);
    std::memcpy(name + n, blanks, name_column);
    p = name + name_column;
  } else {
    p = put_name(name, field, l.glyphs);
  }
  std::memcpy(p, "    ", 4);
  p = put_number5(p + 4, owners[0]);
  for (std::size_t j = 1; j < 4; ++j) {
    *p++ = ' ';
    p = put_number5(p, owners[j]);
  }
  *p++ = '\n';
  l.out.done(p);
}

// Only this and what it calls read the mapped records. A SIGBUS ends it
// early (see bbs::read_mapped_records), so it and they keep no object that
// needs destroying; lines reach the buffer whole, so what is buffered can
// still be written.
constexpr std::uint32_t prefetch_ahead = 8;

void write_listing(Listing& l) {
  const std::size_t group_count = l.groups.size();
  find_members(l, group_count);
  for (std::size_t gi = 0; gi < group_count && !l.out.failed(); ++gi) {
    const bbs::GroupView group = l.groups[gi];
    if (group.is_empty()) continue;
    write_group_line(l, gi + 1, group);
    const std::uint32_t end = l.members.first[gi + 1];
    for (std::uint32_t i = l.members.first[gi]; i < end; ++i) {
      // The members of a group lie all over the file: ask for the record a
      // few lines ahead, so that its cache lines come while these are made.
      if (i + prefetch_ahead < l.members.members.size()) l.areas.prefetch(l.members.members[i + prefetch_ahead]);
      const std::uint32_t a = l.members.members[i];
      write_area_line(l, a, l.areas[a]);
    }
  }
}

std::string unable_to_open(const std::string& path) { return "\n\nUnable to open " + path + "!\n"; }

int report_open_failure(const std::string& path, const ListingIo& io) {
  Output out(io.out_fd);
  out.text(unable_to_open(path));
  out.flush();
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

  // FILES.RA is mapped first, then FGROUPS.RA read whole (group numbers
  // are 16-bit: records past 65535 are never read).
  bbs::FileRecords<bbs::AreaView> areas;
  const bbs::Errno area_error = areas.load(area_file);
  bbs::FileRecords<bbs::GroupView> groups;
  const bbs::Errno group_error = groups.load(group_file, bbs::RecordBytes::Source::read, bbs::max_group_records);

  Listing listing{areas, groups, glyphs(charset), Output(io.out_fd), {}};
  const bool lost_pages = !bbs::read_mapped_records([&] { write_listing(listing); });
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
  if (lost_pages) {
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
