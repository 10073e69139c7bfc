// SPDX-License-Identifier: MIT
// term_probe, a small program on the ncurses backend, on a pseudo-terminal:
// starting it, reading back the events it reports on its last row, and
// what the terminal must look like once it has let go.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {

// Whether this system has a terminfo entry of that name.
inline bool has_terminfo(const std::string& name) {
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    const std::string path = std::string(dir) + "/" + name[0] + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return true;
  }
  return false;
}

namespace probe {

using namespace std::chrono_literals;

constexpr int kMouseLeft = 0x110, kAltTap = 0x10E, kF1 = 0x120, kAltBase = 0x200;
constexpr int kUp = 0x100, kDown = 0x101, kLeft = 0x102, kRight = 0x103, kHome = 0x104, kEnd = 0x105;
constexpr int kPageUp = 0x106, kPageDown = 0x107, kInsert = 0x108, kDel = 0x109, kShiftTab = 0x10A;
constexpr int kCtrlLeft = 0x10B, kCtrlRight = 0x10C, kCtrlEnd = 0x10D;

inline Program probe(std::map<std::string, std::optional<std::string>> env = {}, int rows = 25, int cols = 80) {
  Program p;
  p.argv = {E2E_TERM_PROBE};
  p.env = std::move(env);
  p.rows = rows;
  p.cols = cols;
  return p;
}

// Waits for the first complete frame: until then the pty is still cooked.
inline void wait_started(PtyTerm& t) {
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "#0 key=0 at=-1,-1 #0.")) << t.dump();
  ASSERT_TRUE(t.wait_stable(40ms));
}

// The status row after event number n: "#n key=K at=R,C[ mouse] #n."
struct Reported {
  int key = -1, row = -1, col = -1;
  bool mouse = false;
};

inline std::optional<Reported> wait_event(PtyTerm& t, int n) {
  const std::string prefix = "#" + std::to_string(n) + " ";
  const int row = t.rows() - 1;
  const bool ok = t.wait_for([&] {
    const std::string s = t.row_text(row);
    return s.compare(1, prefix.size(), prefix) == 0 && s.find(" #" + std::to_string(n) + ".") != std::string::npos;
  });
  if (!ok) return std::nullopt;
  Reported r;
  const std::string s = t.row_text(row);
  if (std::sscanf(s.c_str() + 1 + prefix.size(), "key=%d at=%d,%d", &r.key, &r.row, &r.col) != 3)
    return std::nullopt;
  r.mouse = s.find(" mouse #") != std::string::npos;
  return r;
}

// Out of the alternate screen, the cursor shown, mouse reporting and
// application cursor keys off.
inline void expect_terminal_restored(const PtyTerm& t) {
  EXPECT_FALSE(t.alt_screen()) << t.dump();
  EXPECT_TRUE(t.cursor().visible);
  EXPECT_EQ(t.dec_mode(1000), 0);  // mouse reporting off again
  EXPECT_EQ(t.dec_mode(1), 0);     // cursor keys back in normal mode
}

}  // namespace probe
}  // namespace e2e
