// SPDX-License-Identifier: MIT
// What the varnel end-to-end tests share: the small BBS of the other tests
// in fresh directories, DISKS.DAT records laid out by hand, and a model of
// the screen to compare the emulator's cells with.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/area_record.h"
#include "cp437/cp437.h"
#include "bbs/group_record.h"
#include "testing/fixtures.h"
#include "testing/small_bbs.h"
#include "testing/temp_dir.h"
#include "tests/e2e/harness.h"

namespace e2e::varnel {

using Bytes = std::vector<std::uint8_t>;
using Flags = std::array<std::uint8_t, 4>;

// ------------------------------------------------------------ records

inline void put_u16(Bytes& b, std::size_t off, std::uint16_t v) {
  b.at(off) = static_cast<std::uint8_t>(v & 0xFF);
  b.at(off + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void put_quad(Bytes& b, std::size_t off, const Flags& v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(off + i) = v[i];
}
inline void put_text(Bytes& b, std::size_t off, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) b.at(off + i) = static_cast<std::uint8_t>(s[i]);
}
template <class Rec>
Bytes bytes_of(const Rec& r) {
  return Bytes(r.bytes().begin(), r.bytes().end());
}
template <class Rec>
Bytes file_of(const std::vector<Rec>& recs) {
  return testing_support::concat(recs);
}
inline Bytes join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One DISKS.DAT record, laid out by hand: 105 bytes, the reserved 15 zero.
struct Disk {
  std::uint16_t group = 0;
  std::uint8_t drive = ' ', device = 0;
  std::array<std::uint16_t, 8> security{};
  std::array<Flags, 8> flags{}, aux{};
  std::uint16_t change_names = 0, change_security = 0, change_flags = 1;

  // The values a group gets when it is first marked as a disk.
  static Disk new_entry(std::uint16_t n, std::uint16_t security, const Flags& flags, const Flags& aux) {
    Disk d;
    d.group = n;
    d.security.fill(security);
    d.flags.fill(flags);
    d.aux.fill(aux);
    return d;
  }

  Bytes bytes() const {
    Bytes b(105, 0);
    put_u16(b, 0, group);
    b[2] = drive;
    b[3] = device;
    for (std::size_t s = 0; s < 8; ++s) {
      put_u16(b, 4 + 2 * s, security[s]);
      put_quad(b, 20 + 4 * s, flags[s]);
      put_quad(b, 52 + 4 * s, aux[s]);
    }
    put_u16(b, 84, change_names);
    put_u16(b, 86, change_security);
    put_u16(b, 88, change_flags);
    return b;
  }
};

inline Bytes disks_file(const std::vector<Disk>& disks) {
  Bytes out;
  for (const Disk& d : disks) {
    const Bytes b = d.bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// ------------------------------------------------------------ the BBS

// The small BBS the mount tests share (testing/small_bbs.h), without its
// DISKS.DAT: no group is a disk until a test writes one.
struct Bbs {
  testing_support::SmallBbs files{false};
  std::vector<bbs::GroupRecord> groups = testing_support::SmallBbs::groups();
  std::vector<bbs::AreaRecord> areas = testing_support::SmallBbs::areas();

  // DISKS.DAT lies in the start directory, the BBS files in RA's.
  std::string path(const std::string& name) const {
    return name == "DISKS.DAT" ? files.start.file(name) : files.system.file(name);
  }
  Bytes read(const std::string& name) const { return testing_support::read_bytes(path(name)); }
  void write_disks(const std::vector<Disk>& disks) const {
    testing_support::write_bytes(path("DISKS.DAT"), disks_file(disks));
  }
};

// A file made immutable (chattr +i) for the object's life: as root,
// permission bits stop nothing, this does. set() is false where the file
// system or the privileges do not allow it.
class Immutable {
 public:
  explicit Immutable(std::string path) : path_(std::move(path)) { set_ = flag(true); }
  ~Immutable() {
    if (set_) flag(false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool set() const { return set_; }

 private:
  bool flag(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  std::string path_;
  bool set_ = false;
};

// varnel with RA set to the BBS's system directory, started in its start
// directory.
inline Program program(const Bbs& bbs, std::map<std::string, std::optional<std::string>> env = {}) {
  Program p;
  p.argv = {E2E_VARNEL};
  p.env = std::move(env);
  p.env.emplace("RA", bbs.files.system.path());
  // Read only by the sanitizer build: with TERM=linux ncurses loads the GPM
  // library, which keeps 10 bytes (see robust_lsan.supp); the full unwinder
  // lets the suppression see through it.
  p.env.emplace("LSAN_OPTIONS", "suppressions=" VARNEL_SOURCE_DIR "/tests/e2e/robust_lsan.supp");
  p.env.emplace("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
  p.cwd = bbs.files.start.path();
  return p;
}

inline constexpr std::string_view kStatusText = "<F10=Menu> <Esc=Quit>";

// The main loop has drawn its status line (the rest of the frame may still
// be on its way: wait_stable() before taking a snapshot).
inline ::testing::AssertionResult at_main_screen(PtyTerm& t) {
  if (!t.wait_for_text(t.rows() - 1, 1, kStatusText)) return ::testing::AssertionFailure() << "no status line\n" << t.dump();
  return ::testing::AssertionSuccess();
}

// After an accepted mount or dismount: the main screen with the command's
// result where the status line stands, until the next key.
// A result longer than the row is cut, the last column left blank.
inline ::testing::AssertionResult shows_result(PtyTerm& t, std::string_view result) {
  if (!t.wait_for_text(t.rows() - 1, 1, result.substr(0, static_cast<std::size_t>(t.cols() - 2)))) return ::testing::AssertionFailure() << "no result\n" << t.dump();
  return ::testing::AssertionSuccess();
}

// Esc at the main screen; the program must end with status 0.
inline ::testing::AssertionResult quits_cleanly(PtyTerm& t) {
  t.send(keys::esc);
  const auto st = t.wait_exit();
  if (!st) return ::testing::AssertionFailure() << "still running after Esc\n" << t.dump();
  if (!WIFEXITED(*st) || WEXITSTATUS(*st) != 0) return ::testing::AssertionFailure() << "wait status " << *st;
  return ::testing::AssertionSuccess();
}

// ------------------------------------------------------------ screens

struct Expect {
  char32_t ch = U' ';
  int attr = 0x07;
  bool operator==(const Expect&) const = default;
};

inline std::u32string u32(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
      v = (v << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    out.push_back(v);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// Every cell of a screen: what the tests expect, or what the emulator holds.
class Grid {
 public:
  explicit Grid(int rows = 25, int cols = 80) : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows * cols)) {}

  static Grid of(const PtyTerm& t) {
    Grid g(t.rows(), t.cols());
    for (int r = 0; r < t.rows(); ++r)
      for (int c = 0; c < t.cols(); ++c) g.at(r, c) = {t.cell(r, c).ch(), t.cell(r, c).attr()};
    return g;
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool inside(int r, int c) const { return r >= 0 && r < rows_ && c >= 0 && c < cols_; }
  Expect& at(int r, int c) { return cells_.at(static_cast<std::size_t>(r * cols_ + c)); }
  const Expect& at(int r, int c) const { return cells_.at(static_cast<std::size_t>(r * cols_ + c)); }
  bool same_as(const Grid& o) const { return rows_ == o.rows_ && cols_ == o.cols_ && cells_ == o.cells_; }

  void fill(int top, int left, int height, int width, char32_t ch, int attr) {
    for (int r = top; r < top + height; ++r)
      for (int c = left; c < left + width; ++c)
        if (inside(r, c)) at(r, c) = {ch, attr};
  }
  void paint(int top, int left, int height, int width, int attr) {
    for (int r = top; r < top + height; ++r)
      for (int c = left; c < left + width; ++c)
        if (inside(r, c)) at(r, c).attr = attr;
  }
  void text(int row, int col, std::string_view utf8, int attr) {
    const std::u32string s = u32(utf8);
    for (std::size_t i = 0; i < s.size(); ++i)
      if (inside(row, col + static_cast<int>(i))) at(row, col + static_cast<int>(i)) = {s[i], attr};
  }
  // A single-line frame; the inside is left as it is.
  void frame(int top, int left, int height, int width, int attr) {
    const int bottom = top + height - 1, right = left + width - 1;
    for (int c = left + 1; c < right; ++c) {
      put(top, c, U'─', attr);
      put(bottom, c, U'─', attr);
    }
    for (int r = top + 1; r < bottom; ++r) {
      put(r, left, U'│', attr);
      put(r, right, U'│', attr);
    }
    put(top, left, U'┌', attr);
    put(top, right, U'┐', attr);
    put(bottom, left, U'└', attr);
    put(bottom, right, U'┘', attr);
  }
  // A box cleared in `attr` and framed in `frame_attr`, with a drop shadow.
  void window(int top, int left, int height, int width, int attr, int frame_attr) {
    fill(top, left, height, width, U' ', attr);
    frame(top, left, height, width, frame_attr);
    shadow(top, left, height, width);
  }
  // One column right (from the second row to one below) and one row below
  // (from the second column to one right): characters kept, 0x07, or 0x70
  // where the lowest cell of the right column already has a black
  // background.
  void shadow(int top, int left, int height, int width) {
    const int right = left + width, below = top + height;
    const int attr = inside(below, right) && (at(below, right).attr & 0x70) == 0 ? 0x70 : 0x07;
    paint(top + 1, right, height, 1, attr);
    paint(below, left + 1, 1, width, attr);
  }

 private:
  void put(int r, int c, char32_t ch, int attr) {
    if (inside(r, c)) at(r, c) = {ch, attr};
  }
  int rows_, cols_;
  std::vector<Expect> cells_;
};

inline std::string hex2(int v) {
  static const char* digits = "0123456789ABCDEF";
  if (v < 0) return "??";
  return {digits[(v >> 4) & 15], digits[v & 15]};
}

// Waits until every cell's character and attribute are as wanted (a frame
// arrives in pieces); at the deadline names the cells that differ.
inline ::testing::AssertionResult screen_is(PtyTerm& t, const Grid& want, const char* what = nullptr,
                                            Millis timeout = kTimeout) {
  if (t.wait_for([&] { return Grid::of(t).same_as(want); }, timeout)) return ::testing::AssertionSuccess();
  const Grid got = Grid::of(t);
  int wrong = 0;
  std::string report;
  for (int r = 0; r < want.rows(); ++r)
    for (int c = 0; c < want.cols(); ++c) {
      const Expect& w = want.at(r, c);
      const Expect& g = got.at(r, c);
      if (w == g) continue;
      if (++wrong <= 12) {
        std::string wc, gc;
        cp437::append_utf8(wc, w.ch);
        cp437::append_utf8(gc, g.ch);
        report += "  (" + std::to_string(r) + "," + std::to_string(c) + ") want '" + wc + "' " + hex2(w.attr) +
                  ", got '" + gc + "' " + hex2(g.attr) + "\n";
      }
    }
  auto failure = ::testing::AssertionFailure();
  if (what) failure << "(" << what << ") ";
  return failure << wrong << " cells differ:\n" << report << t.dump();
}

// Where `utf8` stands on the screen (first match, row by row), in cells.
struct Place {
  int row = -1, col = -1;
  explicit operator bool() const { return row >= 0; }
};
inline Place find_text(const PtyTerm& t, std::string_view utf8) {
  const std::u32string needle = u32(utf8);
  for (int r = 0; r < t.rows(); ++r) {
    std::u32string line;
    for (int c = 0; c < t.cols(); ++c) line.push_back(t.cell(r, c).ch());
    const auto at = line.find(needle);
    if (at != std::u32string::npos) return {r, static_cast<int>(at)};
  }
  return {};
}

// The menu bar: " Groups " at 1-8, " Disks " at 12-18, "About" at 22-26.
struct BarEntry {
  int col;
  std::string_view text;
  int hot;  // offset of the hot letter in text
};
inline constexpr BarEntry kBar[] = {{1, " Groups ", 1}, {12, " Disks ", 1}, {22, "About", 0}};

inline void menu_bar(Grid& g, int highlighted = -1) {
  g.fill(0, 0, 1, g.cols(), U' ', 0x71);
  for (int i = 0; i < 3; ++i) {
    const BarEntry& e = kBar[i];
    const bool hi = i == highlighted;
    g.text(0, e.col, e.text, hi ? 0x47 : 0x71);
    g.at(0, e.col + e.hot).attr = hi ? 0x4F : 0x74;
  }
}

// The last row while a menu entry is highlighted.
inline void description(Grid& g, std::string_view text) {
  g.fill(g.rows() - 1, 0, 1, g.cols(), U' ', 0x47);
  g.text(g.rows() - 1, 1, text, 0x47);
}

inline void status_line(Grid& g) {
  g.fill(g.rows() - 1, 0, 1, g.cols(), U' ', 0x70);
  g.text(g.rows() - 1, 1, kStatusText, 0x70);
}

// The status line's place holding a command's result.
inline void result_line(Grid& g, std::string_view text) {
  g.fill(g.rows() - 1, 0, 1, g.cols(), U' ', 0x70);
  g.text(g.rows() - 1, 1, text.substr(0, static_cast<std::size_t>(g.cols() - 2)), 0x70);
}

// Shaded backdrop, main_window on rows 3 to the fourth row from the bottom
// and columns 3-76 (rows 3-21 on 25 rows), the bar and the status line, in
// the colours of a colour display.
inline Grid main_screen(int rows = 25) {
  Grid g(rows, 80);
  g.fill(0, 0, rows, 80, U'░', 0x17);
  g.window(3, 3, rows - 6, 74, 0x17, 0x17);
  menu_bar(g);
  status_line(g);
  return g;
}

struct PullDownEntry {
  std::string_view text;  // empty: a separator
  int hot = 0;
};

// A pull-down below the bar entry at `col`, entry `highlighted` lit.
inline void pull_down(Grid& g, int col, const std::vector<PullDownEntry>& entries, int highlighted) {
  int widest = 0;
  for (const auto& e : entries) widest = std::max(widest, static_cast<int>(u32(e.text).size()));
  const int height = static_cast<int>(entries.size()) + 2, width = widest + 4;
  g.window(1, col, height, width, 0x71, 0x71);
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const PullDownEntry& e = entries[static_cast<std::size_t>(i)];
    const int row = 2 + i;
    if (e.text.empty()) {
      g.fill(row, col + 1, 1, width - 2, U'─', 0x71);
      g.at(row, col) = {U'├', 0x71};
      g.at(row, col + width - 1) = {U'┤', 0x71};
      continue;
    }
    const bool hi = i == highlighted;
    g.paint(row, col + 1, 1, width - 2, hi ? 0x47 : 0x71);
    g.text(row, col + 2, e.text, hi ? 0x47 : 0x71);
    g.at(row, col + 2 + e.hot).attr = hi ? 0x4F : 0x74;
  }
}

inline const std::vector<PullDownEntry> kGroupsMenu = {
    {"Select Groups", 0}, {"", 0}, {"DOS Shell", 0}, {"", 0}, {"Quit", 0}};
inline const std::vector<PullDownEntry> kDisksMenu = {
    {"Mount A Disk", 0}, {"Dismount A Disk", 0}, {"Online Attributes", 1}, {"Offline Attributes", 1}};

}  // namespace e2e::varnel
