// SPDX-License-Identifier: MIT
#include "kit/term/update_writer.h"

#include <utility>

namespace kit::term {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The shortest of the sequences offered; "" is a sequence the terminal
// lacks.
class Shortest {
 public:
  void offer(std::string s) {
    if (s.empty()) return;
    if (!have_ || s.size() < best_.size()) best_ = std::move(s), have_ = true;
  }
  bool have() const { return have_; }
  const std::string& best() const { return best_; }

 private:
  std::string best_;
  bool have_ = false;
};

std::string call(const std::function<std::string(int)>& f, int n) { return f ? f(n) : std::string(); }

class Planner {
 public:
  Planner(const Screen& was, const Screen& now, int cols, const Motions& m, const Looks& l)
      : was_(was), now_(now), cols_(cols), m_(m), l_(l) {}

  bool changed(int r, int c) const { return was_.at(r, c) != now_.at(r, c); }

  // The shortest way from `from` to (r, c).
  std::string move(Position from, int r, int c) const {
    std::string cup = m_.address(r, c);
    if (!from.known()) return cup;
    if (from.row == r && from.col == c) return {};
    Shortest best;
    best.offer(cup);
    std::string vertical;
    if (r != from.row) {
      Shortest v;
      v.offer(call(m_.to_row, r));
      const int n = r > from.row ? r - from.row : from.row - r;
      if (r > from.row) {
        if (!m_.down1.empty()) v.offer(repeat(m_.down1, n));
        v.offer(call(m_.down, n));
      } else {
        if (!m_.up1.empty()) v.offer(repeat(m_.up1, n));
        v.offer(call(m_.up, n));
      }
      if (!v.have()) return best.best();
      vertical = v.best();
    }
    if (c == from.col) {
      if (!vertical.empty()) best.offer(vertical);
      return best.best();
    }
    Shortest h;
    h.offer(call(m_.to_column, c));
    if (c > from.col) {
      h.offer(call(m_.right, c - from.col));
    } else {
      if (!m_.left1.empty()) h.offer(repeat(m_.left1, from.col - c));
      h.offer(call(m_.left, from.col - c));
    }
    if (!m_.return1.empty()) {
      if (c == 0) h.offer(m_.return1);
      else if (const std::string right = call(m_.right, c); !right.empty()) h.offer(m_.return1 + right);
    }
    if (h.have()) best.offer(vertical + h.best());
    return best.best();
  }

  // The bytes that write row r's cells [c0, c1) as they are now, starting
  // in rendition `attr`, which is left at the last cell's; nothing if a
  // cell cannot be written.
  std::optional<std::string> cells(int r, int c0, int c1, int& attr) const {
    std::string out;
    for (int c = c0; c < c1; ++c) {
      const Cell cell = now_.at(r, c);
      const auto g = l_.glyph(cell.ch);
      if (!g) return std::nullopt;
      if (cell.attr != attr) {
        out += l_.change(attr, cell.attr);
        attr = cell.attr;
      }
      out += *g;
    }
    return out;
  }

  // The end of the run of blanks in attribute `attr` from (r, c).
  int blank_run_end(int r, int c, std::uint8_t attr) const {
    while (c < cols_ && now_.at(r, c) == Cell{' ', attr}) ++c;
    return c;
  }

  int next_change(int r, int c) const {
    while (c < cols_ && !changed(r, c)) ++c;
    return c;
  }

 private:
  const Screen& was_;
  const Screen& now_;
  int cols_;
  const Motions& m_;
  const Looks& l_;
};

}  // namespace

std::optional<Update> plan_update(const Screen& was, const Screen& now, int rows, int cols, Position cursor,
                                  int attr, Position corner, const Motions& motions, const Looks& looks) {
  const Planner p(was, now, cols, motions, looks);
  Update u{{}, cursor, attr};
  if (corner.known() && p.changed(corner.row, corner.col)) return std::nullopt;
  for (int r = 0; r < rows; ++r) {
    int c = p.next_change(r, 0);
    if (c < cols) u.bytes += p.move(u.cursor, r, c), u.cursor = {r, c};
    while (c < cols) {
      // Here the cursor is at (r, c), a changed cell.
      const Cell cell = now.at(r, c);
      if (cell.ch == ' ' && looks.erases_as_blank(cell.attr)) {
        // A run of blanks: erased, when that is shorter than writing the
        // changed part of it.
        const int end = p.blank_run_end(r, c, cell.attr);
        int last = c;  // the run's last changed cell
        for (int i = c; i < end; ++i)
          if (p.changed(r, i)) last = i;
        const int next = p.next_change(r, end);
        const std::string enter = cell.attr != u.attr ? looks.change(u.attr, cell.attr) : std::string();
        Shortest erasing;
        if (end == cols && next == cols) erasing.offer(motions.clear_eol);
        if (std::string ech = call(motions.erase, last - c + 1); !ech.empty()) {
          // Erasing leaves the cursor where it was: the way on to the next
          // change starts from there.
          if (next < cols) ech += p.move(u.cursor, r, next);
          erasing.offer(std::move(ech));
        }
        std::string write(static_cast<std::size_t>(last - c + 1), ' ');
        if (next < cols) write += p.move({r, last + 1 < cols ? last + 1 : -1}, r, next);
        if (erasing.have() && erasing.best().size() < write.size()) {
          u.bytes += enter + erasing.best();
          u.attr = cell.attr;
          if (next < cols) u.cursor = {r, next};
          c = next;
          continue;
        }
      }
      int a = u.attr;
      const auto out = p.cells(r, c, c + 1, a);
      if (!out) return std::nullopt;
      u.bytes += *out;
      u.attr = a;
      u.cursor = c + 1 < cols ? Position{r, c + 1} : Position{};
      const int next = p.next_change(r, c + 1);
      if (next >= cols) break;
      // On to the next change: by a move, or by writing the cells between
      // again where that is shorter (counting the rendition each way leaves
      // for the next cell).
      const std::uint8_t want = now.at(r, next).attr;
      std::string by_move = p.move(u.cursor, r, next);
      const std::string move_cost = by_move + (want != u.attr ? looks.change(u.attr, want) : std::string());
      int bridged = u.attr;
      auto between = p.cells(r, c + 1, next, bridged);
      if (between && between->size() + (want != bridged ? looks.change(bridged, want).size() : 0) < move_cost.size()) {
        u.bytes += *between;
        u.attr = bridged;
      } else {
        u.bytes += by_move;
      }
      u.cursor = {r, next};
      c = next;
    }
  }
  const Cursor& cur = now.cursor;
  if (cur.visible && cur.row >= 0 && cur.row < rows && cur.col >= 0 && cur.col < cols) {
    u.bytes += p.move(u.cursor, cur.row, cur.col);
    u.cursor = {cur.row, cur.col};
  }
  return u;
}

}  // namespace kit::term
