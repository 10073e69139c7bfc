// SPDX-License-Identifier: MIT
// What the varnel end-to-end tests share: a small BBS in a fresh directory
// (also varnel's start directory), the expected records built from the
// record layouts by their offsets, and a model of the screen to compare the
// emulator's cells with.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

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

constexpr std::string_view kOnlineGroupMark = "          ", kOfflineGroupMark = " (Offline)";
constexpr std::string_view kOnlineAreaMark = "   ", kOfflineAreaMark = " **";

// A group record as mounting (slot 0) or dismounting (slot 4) rewrites it:
// the first 20 characters of the name padded with blanks, the mark, length
// 30 and a zero byte after it; the Group slot's security and flag sets.
inline Bytes rewritten_group(const bbs::GroupRecord& before, const Disk& d, int slot, std::string_view mark) {
  Bytes b = bytes_of(before);
  std::string name = before.name().substr(0, 20);
  name.resize(20, ' ');
  b[2] = 30;
  put_text(b, 3, name + std::string(mark));
  b[33] = 0;
  const auto s = static_cast<std::size_t>(slot);
  put_u16(b, 43, d.security[s]);
  put_quad(b, 45, d.flags[s]);
  put_quad(b, 49, d.aux[s]);
  return b;
}

// An area of the disk's group as mounting (first slot 0, with drive and
// device) or dismounting (first slot 4) rewrites it under the disk's options.
inline Bytes rewritten_area(const bbs::AreaRecord& before, const Disk& d, int first_slot) {
  Bytes b = bytes_of(before);
  const bool mounting = first_slot == 0;
  if (mounting) {
    if (d.drive != ' ') b[47] = d.drive;  // a blank drive keeps the path's
    b[154] = d.device;
  }
  if (d.change_names == 0) {
    for (std::size_t i = std::min<std::size_t>(before.name_length(), 30); i < 30; ++i) b[5 + i] = ' ';
    b[4] = 30;
    put_text(b, 32, mounting ? kOnlineAreaMark : kOfflineAreaMark);
  }
  // Download, list and upload take slots +1, +2 and +3.
  const std::size_t offsets[] = {128, 138, 118};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto s = static_cast<std::size_t>(first_slot) + 1 + k;
    if (d.change_security == 0) put_u16(b, offsets[k], d.security[s]);
    if (d.change_flags == 0) {
      put_quad(b, offsets[k] + 2, d.flags[s]);
      put_quad(b, offsets[k] + 6, d.aux[s]);
    }
  }
  return b;
}

// ------------------------------------------------------------ the BBS

// Groups 1 "Utilities", 2 (empty), 3 a 25-character name, 4 "Games"; areas
// of groups 1, 3 and 4, some belonging through alt_groups, one with a
// 35-character name, one without name or path.
struct Bbs {
  testing_support::TempDir dir;
  std::vector<bbs::GroupRecord> groups;
  std::vector<bbs::AreaRecord> areas;

  Bbs() {
    using testing_support::make_group;
    using testing_support::make_area;
    groups = {make_group("Utilities", 10, {0x01, 0x02, 0x03, 0x04}, {0x05, 0x06, 0x07, 0x08}, 0x40),
              testing_support::empty_group(0x60),
              make_group("Shareware CD-ROM Volume 1", 20, {0x01, 0x00, 0x00, 0x80}, {0x11, 0x22, 0x33, 0x44}, 0x70),
              make_group("Games", 30, {0xFF, 0x00, 0x0F, 0xF0}, {0, 0, 0, 0}, 0x90)};
    areas = {make_area({"Uploads", 1, {0, 0, 0}, "C:\\FILES\\UP", 0x11}),
             make_area({"CD Vol 1: Archivers", 3, {0, 0, 0}, "E:\\ARC", 0x22}),
             make_area({"CD Vol 1: Graphics and pictures!!!!", 3, {0, 0, 0}, "E:\\GFX", 0x33}),
             make_area({"Adventure", 4, {0, 3, 0}, "C:\\ADV", 0x44}),
             make_area({"", 3, {0, 0, 0}, "", 0x55}),
             make_area({"Arcade", 4, {0, 0, 0}, "C:\\ARC", 0x66}),
             make_area({"Tools too", 4, {0, 0, 1}, "C:\\TOOLS", 0x77})};
    write();
  }

  void write() const {
    testing_support::write_bytes(path("FGROUPS.RA"), file_of(groups));
    testing_support::write_bytes(path("FILES.RA"), file_of(areas));
  }
  std::string path(const std::string& name) const { return dir.file(name); }
  Bytes read(const std::string& name) const { return testing_support::read_bytes(path(name)); }
  void write_disks(const std::vector<Disk>& disks) const {
    testing_support::write_bytes(path("DISKS.DAT"), disks_file(disks));
  }

  // The files as they should be after group n was rewritten as given.
  Bytes groups_with(std::uint16_t n, const Bytes& record) const {
    std::vector<Bytes> parts;
    for (const auto& g : groups) parts.push_back(bytes_of(g));
    parts.at(n - 1u) = record;
    return join(parts);
  }
  Bytes areas_after(std::uint16_t n, const Disk& d, int first_slot) const {
    std::vector<Bytes> parts;
    for (const auto& a : areas)
      parts.push_back(bbs::area_belongs_to(a, n) ? rewritten_area(a, d, first_slot) : bytes_of(a));
    return join(parts);
  }
};

// varnel with RA and the start directory both in the BBS directory.
inline Program program(const Bbs& bbs, std::map<std::string, std::optional<std::string>> env = {}) {
  Program p;
  p.argv = {E2E_VARNEL};
  p.env = std::move(env);
  p.env.emplace("RA", bbs.dir.path());
  p.cwd = bbs.dir.path();
  return p;
}

inline constexpr std::string_view kStatusText = "<F10=Menu> <Esc=Quit>";

// The main loop has drawn its status line (the rest of the frame may still
// be on its way: wait_stable() before taking a snapshot).
inline ::testing::AssertionResult at_main_screen(PtyTerm& t) {
  if (!t.wait_for_text(t.rows() - 1, 1, kStatusText)) return ::testing::AssertionFailure() << "no status line\n" << t.dump();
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
