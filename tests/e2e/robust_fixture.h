// SPDX-License-Identifier: MIT
// Shared by the robustness tests: a small BBS on disk, varnel started on it
// in a pseudo-terminal, the same session played headless as the model of
// what each screen must show, and the ways into each kind of window.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cp437/cp437.h"
#include "catalogue/catalogue.h"
#include "catalogue/disk_record.h"
#include "kit/testing/scripted_terminal.h"
#include "shell/app.h"
#include "testing/fixtures.h"
#include "testing/small_bbs.h"
#include "testing/temp_dir.h"
#include "tests/e2e/harness.h"

namespace robust {

using e2e::PtyTerm;
namespace keys = e2e::keys;
using namespace std::chrono_literals;

using Env = std::map<std::string, std::optional<std::string>>;

inline std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.insert(n);
    }
    closedir(d);
  }
  return out;
}

// The small BBS the other tests share (testing/small_bbs.h), DISKS.DAT
// included. Every file's bytes and both directories' names are noted so a
// test can see that nothing changed.
class Bbs {
 public:
  Bbs() {
    for (const char* f : {"FGROUPS.RA", "FILES.RA"}) before_[f] = testing_support::read_bytes(sys_.file(f));
    before_["DISKS.DAT"] = testing_support::read_bytes(start_.file("DISKS.DAT"));
    sys_names_ = names_in(sys_.path());
    start_names_ = names_in(start_.path());
  }

  e2e::Program program(Env env = {}, int rows = 25, int cols = 80) const {
    e2e::Program p;
    p.argv = {E2E_VARNEL};
    p.env = std::move(env);
    if (!p.env.count("RA")) p.env["RA"] = sys_.path();
    // Read only by the sanitizer build. The full unwinder lets the
    // suppression see through a library without frame pointers.
    p.env["LSAN_OPTIONS"] = "suppressions=" VARNEL_SOURCE_DIR "/tests/e2e/robust_lsan.supp";
    p.env["ASAN_OPTIONS"] = "fast_unwind_on_malloc=0";
    p.cwd = start_.path();
    p.rows = rows;
    p.cols = cols;
    return p;
  }

  // Every file byte for byte as before, and no file added or taken away
  // (a temporary DISKS.DAT left behind, say).
  void expect_unchanged(const std::string& context) const {
    EXPECT_EQ(testing_support::read_bytes(sys_.file("FGROUPS.RA")), before_.at("FGROUPS.RA")) << context;
    EXPECT_EQ(testing_support::read_bytes(sys_.file("FILES.RA")), before_.at("FILES.RA")) << context;
    EXPECT_EQ(testing_support::read_bytes(start_.file("DISKS.DAT")), before_.at("DISKS.DAT")) << context;
    EXPECT_EQ(names_in(sys_.path()), sys_names_) << context;
    EXPECT_EQ(names_in(start_.path()), start_names_) << context;
  }

  const testing_support::TempDir& sys() const { return sys_; }
  const testing_support::TempDir& start() const { return start_; }

 private:
  testing_support::SmallBbs files_;
  const testing_support::TempDir& sys_ = files_.system;
  const testing_support::TempDir& start_ = files_.start;
  std::map<std::string, std::vector<std::uint8_t>> before_;
  std::set<std::string> sys_names_, start_names_;
};

// ---------------------------------------------------------------- steps

// One key: the bytes a terminal sends for it, and the event the program
// reads from them.
struct Step {
  std::string bytes;
  kit::Event event;
};

inline Step key(char c) { return {std::string(1, c), kit::Event::of_key(static_cast<unsigned char>(c))}; }
inline Step alt(char c) { return {keys::alt(c), kit::Event::of_key(kit::key::alt(c))}; }
inline const Step enter{"\r", kit::Event::of_key(kit::key::enter)};
inline const Step tab{"\t", kit::Event::of_key(kit::key::tab)};
inline const Step esc{"\x1b", kit::Event::of_key(kit::key::esc)};
inline const Step down{std::string(keys::xterm::down), kit::Event::of_key(kit::key::down)};
inline const Step f9{keys::xterm::f(9), kit::Event::of_key(kit::key::f9)};

using Steps = std::vector<Step>;

inline Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------- model

// The same session run headless on a twin of the BBS: the frames the
// program shows while it waits for each key of the steps (frame n: after n
// keys) and the bells it rings. The real program must show exactly these.
struct Model {
  std::vector<kit::Screen> frames;
  std::vector<int> beep_at;  // keys read when each bell rang

  std::size_t size() const { return frames.size(); }
  const kit::Screen& operator[](std::size_t n) const { return frames.at(n); }
  int bells_after(std::size_t n) const {
    int count = 0;
    for (int at : beep_at)
      if (at <= static_cast<int>(n)) ++count;
    return count;
  }
};

inline Model model(const Steps& steps, int rows = 25, int cols = 80, bool colour = true,
                   const char* ra_value = nullptr) {
  const Bbs twin;
  const shell::Environment env{twin.start().path(), ra_value ? ra_value : twin.sys().path(), {}, {}};
  kit::testing::ScriptedTerminal term(rows, cols, colour);
  for (const Step& s : steps) term.event(s.event);
  Model m;
  term.on_wait = [&](const kit::Screen& s, int consumed) {
    if (consumed <= static_cast<int>(steps.size())) m.frames.push_back(s);
  };
  {
    kit::Ui ui(term);
    catalogue::Catalogue cat;
    shell::App app(ui, cat, env);
    app.start_up();
    app.run_main_menu();  // Esc once the script has run out
  }
  m.beep_at = term.beep_at();
  return m;
}

// How the terminal shows the program's cells.
struct Look {
  bool utf8 = true;     // else line drawing through the alternate set
  bool colour = true;   // else reverse and bold only
  bool cursor = true;   // the terminal can hide the cursor
  // Hot letters in bright white come reversed (the Linux console, which
  // cannot underline in colour, gives them that second cue).
  bool hot_reversed = false;
  // The terminal's own 8 or 16 colours, whose bright white and light grey
  // blur: bright white on light grey comes red on grey.
  bool own_colours = false;
};

// The code point libvterm holds for a code page 437 byte, 0 where the
// tests do not know it.
inline char32_t shown_as(std::uint8_t b, const Look& look) {
  if (look.utf8) return cp437::to_unicode(b);
  if (b >= 0x20 && b < 0x7F) return b;
  switch (b) {
    case 0x00: return U' ';
    case 0xB0: case 0xB1: return U'▒';  // the checkerboard of the DEC set
    case 0xDC: case 0xDF: return U'█';
    case 0xB3: case 0xB4: case 0xBF: case 0xC0: case 0xC1: case 0xC2:
    case 0xC3: case 0xC4: case 0xC5: case 0xD9: case 0xDA:
      return cp437::to_unicode(b);  // single lines stand as they are
    default: return 0;
  }
}

// The attribute guess (e2e::Cell::attr) a PC attribute comes back as.
inline int shown_attr(std::uint8_t a, const Look& look) {
  a &= 0x7F;
  if (look.colour) return look.own_colours && a == 0x7F ? 0x74 : a;
  const int bg = (a >> 4) & 7;
  const bool reverse = bg == 2 || bg == 3 || bg == 7, bold = (a & 0x08) != 0;
  return reverse ? (bold ? 0xF0 : 0x70) : (bold ? 0x0F : 0x07);
}

inline std::string utf8(char32_t c) {
  std::string s;
  cp437::append_utf8(s, c);
  return s;
}

// Where the terminal's cells differ from the model's frame, empty when
// they match: the cells both have, clipped to the smaller, must be the
// model's; the terminal's cells beyond the frame must be blank. `skip_cols`
// leaves out the terminal's last columns.
inline std::string mismatch(const PtyTerm& t, const kit::Screen& frame, const Look& look = {}, int skip_cols = 0) {
  std::string out;
  int shown = 0;
  auto note = [&](int r, int c, const std::string& what) {
    if (++shown <= 6) out += "  at " + std::to_string(r) + "," + std::to_string(c) + ": " + what + "\n";
  };
  for (int r = 0; r < t.rows(); ++r)
    for (int c = 0; c < t.cols() - skip_cols; ++c) {
      const e2e::Cell got = t.cell(r, c);
      char32_t want_ch = U' ';
      int want_attr = 0x07;
      if (r < frame.rows() && c < frame.cols()) {
        const kit::Cell cell = frame.at(r, c);
        want_ch = shown_as(cell.ch, look);
        want_attr = shown_attr(cell.attr, look);
        if (look.hot_reversed && cell.hot && (cell.attr & 0x0F) == 0x0F)
          want_attr = (want_attr & 0x0F) << 4 | (want_attr >> 4);
      }
      if (got.ch() != want_ch || got.attr() != want_attr) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " %02X, want ", got.attr() & 0xFF);
        note(r, c, "'" + utf8(got.ch()) + "'" + buf + "'" + utf8(want_ch) + "' " + std::to_string(want_attr));
      }
    }
  if (look.cursor) {
    const kit::Cursor& want = frame.cursor;
    const bool visible = want.visible && want.row < t.rows() && want.col < t.cols();
    const e2e::CursorState got = t.cursor();
    if (got.visible != visible || (visible && (got.row != want.row || got.col != want.col)))
      out += "  cursor " + std::to_string(got.row) + "," + std::to_string(got.col) + (got.visible ? " shown" : " hidden") +
             ", want " + std::to_string(want.row) + "," + std::to_string(want.col) + (visible ? " shown" : " hidden") +
             "\n";
  }
  if (shown > 6) out += "  ... " + std::to_string(shown) + " cells differ\n";
  return out;
}

// Waits until the terminal shows the frame; the failure message says where
// it does not.
inline ::testing::AssertionResult shows(PtyTerm& t, const kit::Screen& frame, const Look& look = {},
                                        int skip_cols = 0, e2e::Millis timeout = e2e::kTimeout) {
  if (t.wait_for([&] { return mismatch(t, frame, look, skip_cols).empty(); }, timeout))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the terminal does not show the program's screen:\n"
                                       << mismatch(t, frame, look, skip_cols) << t.dump();
}

// Sends steps [from, to) one by one, each once the screen shows the frame
// before it and every bell before it has rung: a key typed ahead of a
// refused one would be discarded with it.
inline ::testing::AssertionResult play(PtyTerm& t, const Steps& steps, const Model& m, std::size_t from,
                                       std::size_t to, const Look& look = {}, int skip_cols = 0) {
  for (std::size_t i = from;; ++i) {
    if (i >= m.size()) return ::testing::AssertionFailure() << "the model ended before step " << i;
    if (auto r = shows(t, m[i], look, skip_cols); !r) return r << "before step " << i;
    if (!t.wait_for([&] { return t.bells() >= m.bells_after(i); }))
      return ::testing::AssertionFailure() << t.bells() << " bells, want " << m.bells_after(i) << " before step " << i;
    if (i == to) return ::testing::AssertionSuccess();
    t.send(steps[i].bytes);
  }
}

// The terminal as the program found it: normal screen, cursor shown, mouse
// reports off (or never switched on).
inline void expect_restored(const PtyTerm& t, const std::string& context) {
  EXPECT_FALSE(t.alt_screen()) << context << "\n" << t.dump();
  EXPECT_TRUE(t.cursor().visible) << context;
  EXPECT_NE(t.dec_mode(1000), 1) << context;
  // Application cursor keys not left on (terminals without them never had
  // them set).
  EXPECT_NE(t.dec_mode(1), 1) << context;
}

// Ways to leave a window open, each waiting for its last piece: the Disks
// pull-down, the group list, the mount form of the first disk.
struct Opening {
  const char* what;
  std::function<void(PtyTerm&)> open;
};
inline const std::vector<Opening>& openings() {
  static const std::vector<Opening> all = {
      {"menu",
       [](PtyTerm& t) {
         t.send(keys::alt('d'));
         ASSERT_TRUE(t.wait_for_text("Offline Attributes")) << t.dump();
       }},
      {"list",
       [](PtyTerm& t) {
         t.send(keys::alt('g'));
         ASSERT_TRUE(t.wait_for_text("Select Groups")) << t.dump();
         t.send(keys::enter);
         ASSERT_TRUE(t.wait_for_text("File  Groups")) << t.dump();
         ASSERT_TRUE(t.wait_stable());
       }},
      {"form",
       [](PtyTerm& t) {
         t.send(keys::alt('d'));
         ASSERT_TRUE(t.wait_for_text("Mount A Disk")) << t.dump();
         t.send(keys::enter);
         ASSERT_TRUE(t.wait_for_text("Disk Selection")) << t.dump();
         t.send(keys::enter);
         ASSERT_TRUE(t.wait_for_text("Drive:")) << t.dump();
         ASSERT_TRUE(t.wait_stable());
       }},
  };
  return all;
}

// Esc until the program ends: once from the main screen, twice from a
// form over it. Returns the exit code.
inline std::optional<int> quit(PtyTerm& t, int status_row = 24) {
  for (int i = 0; i < 3; ++i) {
    const bool at_main = t.text_at(status_row, 1, 21) == "<F10=Menu> <Esc=Quit>";
    t.send(esc.bytes);
    if (at_main) return t.exit_code();
    if (!t.wait_for_text(status_row, 1, "<F10=Menu> <Esc=Quit>")) break;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- windows

// A kind of window: the keys from the main screen to the screen it opens
// over (`reach`), the keys that open it (`open`), and one key that acts in
// it (`act`) without closing it.
struct Window {
  const char* name;
  Steps reach, open;
  Step act;
  bool act_beeps = false;  // the key is refused: the window stays as it is
  const char* ra = nullptr;  // RA for both runs, if not the BBS's own

  Env env() const { return ra ? Env{{"RA", ra}} : Env{}; }
  Steps all() const { return reach + open + Steps{act}; }
};

// An RA naming nothing: start-up reports FGROUPS.RA in a message box.
inline constexpr const char* kNoSystemDir = "/nonexistent/varnel-robust";

// Alt+G, S: the group list. Alt+D, M, Enter: the mount form of the first
// disk; Alt+D, N, Enter its online attribute form.
inline const std::vector<Window>& windows() {
  static const std::vector<Window> all = {
      {"main_screen", {}, {}, alt('a')},
      {"pull_down", {}, {alt('g')}, down},
      {"group_list", {}, {alt('g'), key('s')}, key(' ')},
      {"disk_list", {}, {alt('d'), key('m')}, down},
      {"message_box", {}, {}, key('x'), true, kNoSystemDir},
      {"about_box", {}, {alt('a'), enter}, key('x'), true},
      {"mount_form", {}, {alt('d'), key('m'), enter}, key('e')},
      {"attribute_form", {}, {alt('d'), key('n'), enter}, key('7')},
      // Drive, Device, then the Name choice, whose choices F9 lists.
      {"choice_list", {alt('d'), key('m'), enter, tab, tab}, {f9}, down},
  };
  return all;
}

inline void PrintTo(const Window& w, std::ostream* os) { *os << w.name; }

inline const Window& window(std::string_view name) {
  for (const Window& w : windows())
    if (w.name == name) return w;
  throw std::invalid_argument("no such window");
}

}  // namespace robust
