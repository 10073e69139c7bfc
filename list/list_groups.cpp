#include "list/list_groups.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <langinfo.h>
#include <string_view>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/cp437.h"
#include "bbs/file_io.h"
#include "bbs/group_record.h"
#include "bbs/paths.h"
#include "bbs/record_file.h"

namespace varlist {
namespace {

constexpr std::size_t name_column = 40;
constexpr std::size_t flush_at = 64 * 1024;

// The text of every byte, built once per charset.
struct Glyphs {
  std::array<std::string, 256> text;
  explicit Glyphs(NameCharset charset) {
    for (unsigned b = 0; b < 256; ++b) {
      char c = static_cast<char>(b);
      text[b] = charset == NameCharset::utf8 ? bbs::cp437_to_utf8(std::string_view(&c, 1))
                                             : bbs::cp437_to_ascii(std::string_view(&c, 1));
    }
  }
};

const Glyphs& glyphs(NameCharset charset) {
  static const Glyphs utf8(NameCharset::utf8);
  static const Glyphs ascii(NameCharset::ascii);
  return charset == NameCharset::utf8 ? utf8 : ascii;
}

void append_number(std::string& out, unsigned v, std::size_t width) {
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < width) out.append(width - n, ' ');
  while (n > 0) out.push_back(digits[--n]);
}

std::uint16_t u16_at(const std::uint8_t* rec, std::size_t off) {
  return static_cast<std::uint16_t>(rec[off] | (rec[off + 1] << 8));
}

// Standard output through one buffer; the first failure stops all writing.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) { buffer_.reserve(flush_at + 512); }
  std::string& text() { return buffer_; }
  bool failed() const { return error_ != 0; }
  bbs::Errno error() const { return error_; }

  void maybe_flush() {
    if (buffer_.size() >= flush_at) flush();
  }
  void flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < buffer_.size()) {
      ssize_t w = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (w < 0) {
        if (errno != EINTR) error_ = errno;
      } else {
        done += static_cast<std::size_t>(w);
      }
    }
    buffer_.clear();
  }

 private:
  int fd_;
  std::string buffer_;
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

// Opens a BBS file for reading; a directory counts as a file that cannot
// be opened, as it would under DOS.
bool open_for_reading(bbs::File& f, const std::string& path) {
  if (f.open(path, bbs::File::Mode::read) != 0) return false;
  struct stat st;
  if (::fstat(f.fd(), &st) != 0 || S_ISDIR(st.st_mode)) {
    f.close();
    return false;
  }
  return true;
}

// The whole records of an open file, read once. A failed read keeps the
// records before it and returns its errno.
bbs::Errno read_records(bbs::File& f, std::size_t record_size, std::size_t max_records,
                        std::vector<std::uint8_t>& out) {
  struct stat st;
  if (::fstat(f.fd(), &st) == 0 && st.st_size > 0) {
    auto expected = static_cast<std::size_t>(st.st_size);
    out.reserve(std::min(expected, record_size * max_records) + record_size);
  }
  constexpr std::size_t chunk = 1 << 20;
  bbs::Errno error = 0;
  for (;;) {
    std::size_t at = out.size();
    out.resize(at + chunk);
    std::size_t got = 0;
    error = f.read(out.data() + at, chunk, &got);
    out.resize(at + got);
    if (error != 0 || got < chunk || out.size() >= record_size * max_records) break;
  }
  std::size_t whole = std::min(out.size() / record_size, max_records);
  out.resize(whole * record_size);
  out.shrink_to_fit();
  return error;
}

std::string unable_to_open(const std::string& path) { return "\n\nUnable to open " + path + "!\n"; }

int report_open_failure(const std::string& path, const ListingIo& io) {
  Output out(io.out_fd);
  out.text() = unable_to_open(path);
  out.flush();
  if (out.failed())
    say(io.err_fd, "varlist: cannot write to standard output: " + bbs::describe_errno(out.error()) + "\n");
  if (io.wait_for_key) wait_for_one_key(io.key_fd);
  return open_failed;
}

}  // namespace

void append_name(std::string& out, std::span<const std::uint8_t> field, std::uint8_t length,
                 NameCharset charset) {
  const Glyphs& g = glyphs(charset);
  std::size_t n = std::min<std::size_t>(length, field.size());
  std::size_t shown = 0;
  for (; shown < n && field[shown] != 0; ++shown) out += g.text[field[shown]];
  // Each byte is one character on the screen, whatever its UTF-8 length.
  if (shown < name_column) out.append(name_column - shown, ' ');
}

NameCharset locale_charset() {
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset && std::strcmp(codeset, "UTF-8") == 0 ? NameCharset::utf8 : NameCharset::ascii;
}

int list_groups(const std::string& system_dir, NameCharset charset, const ListingIo& io) {
  using bbs::AreaRecord;
  using bbs::GroupRecord;

  const std::string group_path = bbs::group_file_path(system_dir);
  bbs::File groups;
  if (!open_for_reading(groups, group_path)) return report_open_failure(group_path, io);
  const std::string area_path = bbs::area_file_path(system_dir);
  bbs::File areas;
  if (!open_for_reading(areas, area_path)) return report_open_failure(area_path, io);

  std::vector<std::uint8_t> area_bytes;
  bbs::Errno area_error = read_records(areas, AreaRecord::size, SIZE_MAX / AreaRecord::size, area_bytes);
  std::vector<std::uint8_t> group_bytes;
  bbs::Errno group_error = read_records(groups, GroupRecord::size, bbs::max_group_records, group_bytes);

  Output out(io.out_fd);
  std::string& text = out.text();
  const std::size_t area_count = area_bytes.size() / AreaRecord::size;
  const std::size_t group_count = group_bytes.size() / GroupRecord::size;
  for (std::size_t gi = 0; gi < group_count && !out.failed(); ++gi) {
    const std::uint8_t* group = group_bytes.data() + gi * GroupRecord::size;
    const auto n = static_cast<std::uint16_t>(gi + 1);
    const std::uint8_t name_length = group[GroupRecord::name_offset];
    if (name_length == 0) continue;
    append_number(text, n, 5);
    text += ")  ";
    append_name(text, {group + GroupRecord::name_offset + 1, GroupRecord::name_capacity}, name_length,
                charset);
    text += "    ";
    append_number(text, u16_at(group, GroupRecord::security_offset), 0);
    text += '\n';

    std::uint16_t k = 0;  // area numbers are 16-bit counters
    for (std::size_t ai = 0; ai < area_count; ++ai) {
      const std::uint8_t* area = area_bytes.data() + ai * AreaRecord::size;
      ++k;
      if (area[AreaRecord::path_offset] == 0) continue;
      const std::uint16_t owner = u16_at(area, AreaRecord::group_offset);
      const std::uint16_t alt[3] = {u16_at(area, AreaRecord::alt_groups_offset),
                                    u16_at(area, AreaRecord::alt_groups_offset + 2),
                                    u16_at(area, AreaRecord::alt_groups_offset + 4)};
      if (owner != n && alt[0] != n && alt[1] != n && alt[2] != n) continue;
      text += "   ";
      append_number(text, k, 5);
      text += ")  ";
      append_name(text, {area + AreaRecord::name_offset + 1, AreaRecord::name_capacity},
                  area[AreaRecord::name_offset], charset);
      text += "    ";
      append_number(text, owner, 5);
      for (std::uint16_t a : alt) {
        text += ' ';
        append_number(text, a, 5);
      }
      text += '\n';
      out.maybe_flush();
    }
    out.maybe_flush();
  }
  out.flush();

  bbs::Errno group_close = groups.close();
  bbs::Errno area_close = areas.close();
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
  if (status != listed) return status;
  for (auto [error, path] : {std::pair{group_close, &group_path}, std::pair{area_close, &area_path}}) {
    if (error == 0) continue;
    say(io.err_fd, "varlist: error closing " + *path + ": " + bbs::describe_errno(error) + "\n");
    status = close_failed;
  }
  return status;
}

}  // namespace varlist
