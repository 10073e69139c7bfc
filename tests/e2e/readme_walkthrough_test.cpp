// SPDX-License-Identifier: MIT
// The README's first walk on the demo, replayed key for key on the demo
// configuration: the screens it pictures and the files it says change.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/key_help.h"
#include "testing/small_bbs.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/varnel_session.h"

namespace e2e::varnel {
namespace {

namespace xterm = keys::xterm;

std::string readme() {
  std::ifstream in(std::string(VARNEL_SOURCE_DIR) + "/README.md");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs of blanks and line breaks as one blank, so that a sentence is found
// however the paragraph is wrapped.
std::string flowed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out.push_back(blank ? ' ' : c);
  }
  return out;
}

std::string right_trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The code blocks of the walk-through section, in order, each as its lines
// without the list item's indentation.
std::vector<std::vector<std::string>> pictures(const std::string& text) {
  const std::size_t from = text.find("## A first walk on the demo");
  const std::size_t to = text.find("\n## ", from + 1);
  std::istringstream in(text.substr(from, to - from));
  std::vector<std::vector<std::string>> out;
  std::string line;
  bool inside = false;
  std::size_t indent = 0;
  while (std::getline(in, line)) {
    const std::size_t fence = line.find("```");
    if (fence != std::string::npos && line.find_first_not_of(' ') == fence) {
      inside = !inside;
      indent = fence;
      if (inside) out.emplace_back();
      continue;
    }
    if (inside) out.back().push_back(line.size() > indent ? line.substr(indent) : "");
  }
  return out;
}

// The main screen picture: its lines down to an elision line ("   ...")
// stand for the top rows, those after it for the bottom rows.
::testing::AssertionResult shows_main_picture(PtyTerm& t, const std::vector<std::string>& picture) {
  std::size_t gap = 0;
  while (gap < picture.size() && right_trimmed(picture[gap]).find("...") == std::string::npos) ++gap;
  std::vector<std::pair<int, std::string>> rows;
  for (std::size_t i = 0; i < gap; ++i) rows.emplace_back(static_cast<int>(i), right_trimmed(picture[i]));
  for (std::size_t i = gap + 1; i < picture.size(); ++i)
    rows.emplace_back(t.rows() - static_cast<int>(picture.size() - i), right_trimmed(picture[i]));
  if (gap == picture.size() || gap < 4) return ::testing::AssertionFailure() << "no elided picture";
  const bool same = t.wait_for([&] {
    for (const auto& [row, text] : rows)
      if (right_trimmed(t.row_text(row)) != text) return false;
    return true;
  });
  if (same) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  for (const auto& [row, text] : rows)
    if (right_trimmed(t.row_text(row)) != text)
      failure << "row " << row << ": \"" << right_trimmed(t.row_text(row)) << "\" pictured \"" << text << "\"\n";
  return failure << t.dump();
}

// A pop-up pictured from the line above its frame (the heading) down to its
// bottom frame line; compared over the columns of its frame, which stands at
// `left` on the screen, from `top` (the heading's row).
::testing::AssertionResult shows_form_picture(PtyTerm& t, const std::vector<std::string>& picture, int top,
                                              int left, int width) {
  if (picture.size() < 3) return ::testing::AssertionFailure() << "no picture";
  const std::u32string corner = u32(picture[1]);
  const std::size_t pictured_left = corner.find(U'┌');
  if (pictured_left == std::u32string::npos) return ::testing::AssertionFailure() << "no frame in the picture";
  auto pictured = [&](std::size_t line, int col) {
    const std::u32string l = u32(picture[line]);
    const std::size_t at = pictured_left + static_cast<std::size_t>(col - left);
    return at < l.size() ? l[at] : U' ';
  };
  auto differs = [&](std::size_t line, int col) { return t.cell(top + static_cast<int>(line), col).ch() != pictured(line, col); };
  const bool same = t.wait_for([&] {
    for (std::size_t line = 0; line < picture.size(); ++line)
      for (int c = left; c < left + width; ++c)
        if (differs(line, c)) return false;
    return true;
  });
  if (same) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "as shown:\n";
  for (std::size_t line = 0; line < picture.size(); ++line)
    failure << t.text_at(top + static_cast<int>(line), left, width) << "\n";
  return failure << t.dump();
}

// Where two files of `size`-byte records differ: "record.offset got/want"
// for the first few bytes, empty when they are the same.
std::string differences(const Bytes& got, const Bytes& want, std::size_t size) {
  std::string out;
  if (got.size() != want.size()) out += "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + " ";
  int shown = 0;
  for (std::size_t i = 0; i < std::min(got.size(), want.size()) && shown < 8; ++i) {
    if (got[i] == want[i]) continue;
    out += std::to_string(i / size + 1) + "." + std::to_string(i % size) + " " + std::to_string(got[i]) + "/" +
           std::to_string(want[i]) + " ";
    ++shown;
  }
  return out;
}

using testing_support::BbsFile;
using testing_support::RecordWrite;
using testing_support::WritePart;
constexpr BbsFile G = BbsFile::groups, A = BbsFile::areas;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes u16(std::uint16_t v) { return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)}; }

// The demo's "General Files" (group 1, security 10) and its areas,
// "Uploads" and "Utilities" (records 1 and 2 of FILES.RA) and "Sysop tools"
// (record 10, of group 6, whose third alternative group is 1), as a mount with
// drive E, device 3 and the options Name and Security "Yes", Flags "No"
// writes them; then as the dismount after it writes them.
std::vector<RecordWrite> mounted_area(unsigned k, const std::string& name) {
  return {{A, k, 4, text("\x1E" + name + std::string(30 - name.size(), ' ')), WritePart::names},
          {A, k, 47, text("E"), WritePart::drive},
          {A, k, 154, {3}, WritePart::device},
          {A, k, 118, u16(10), WritePart::security},
          {A, k, 128, u16(10), WritePart::security},
          {A, k, 138, u16(10), WritePart::security}};
}
std::vector<RecordWrite> demo_mount() {
  std::vector<RecordWrite> w = {{G, 1, 2, text("\x1E" "General Files" + std::string(17, ' ') + '\0'), WritePart::always},
                                {G, 1, 43, u16(10), WritePart::always}};
  for (const auto& [k, name] : {std::pair{1u, "Uploads"}, std::pair{2u, "Utilities"}, std::pair{10u, "Sysop tools"}})
    for (RecordWrite& a : mounted_area(k, name)) w.push_back(std::move(a));
  return w;
}
const std::vector<RecordWrite> demo_dismount = {{G, 1, 23, text(" (Offline)"), WritePart::always},
                                                {A, 1, 32, text(" **"), WritePart::names},
                                                {A, 2, 32, text(" **"), WritePart::names},
                                                {A, 10, 32, text(" **"), WritePart::names}};
testing_support::WriteOptions demo_options() {
  testing_support::WriteOptions o;
  o.flags = false;
  return o;
}

// The demo as scripts/demo.sh makes it: the BBS in bbs/, varnel started in
// start/.
struct Demo {
  testing_support::TempDir dir;
  std::string bbs = dir.file("bbs"), start = dir.file("start");
  Demo() {
    std::filesystem::create_directories(bbs);
    std::filesystem::create_directories(start);
    const std::string command = std::string(E2E_DEMO_CONFIG) + " '" + bbs + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("demo configuration not written");
  }
  Bytes read(const std::string& path) const { return testing_support::read_bytes(path); }
  Program program() const {
    Program p;
    p.argv = {E2E_VARNEL};
    p.env.emplace("RA", bbs);
    p.cwd = start;
    return p;
  }
};

// `varnel disks` in the demo's start directory, as the README runs it.
std::string disks_output(const Demo& demo) {
  const std::string command = "cd '" + demo.start + "' && RA='" + demo.bbs + "' '" + E2E_VARNEL + "' disks";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "exit status " + std::to_string(status) + ": " + out;
}

TEST(ReadmeWalkthrough, WorksKeyForKeyAsWritten) {
  const std::string text = readme();
  const std::string prose = flowed(text);
  const auto shots = pictures(text);
  ASSERT_EQ(shots.size(), 3u) << "the main screen, the mount form and varnel disks";
  // The keys below are the README's: its sentences must still say them.
  for (const char* said : {"Press Alt+G, then Enter on \"Select Groups\"", "Press Space: a check mark (√) appears.",
                           "Esc leaves the list", "Press Alt+D, then Enter on \"Mount A Disk\", then Enter on",
                           "Type `e`: the Drive field takes one letter and moves on to Device by itself. Type `3`",
                           "Press F2.", "run `varnel disks` in `demo/start`", "Press Alt+D, then `d` (\"Dismount A Disk\"), Enter on the same disk, then F2",
                           "Press Alt+D, then `n` (\"Online Attributes\") or `f` (\"Offline Attributes\"), and Enter on the disk",
                           "Tab moves from the Group line's security level to its A flags; type `X` and press F2",
                           "Esc on the main screen"})
    EXPECT_NE(prose.find(said), std::string::npos) << "the README no longer says: " << said;

  Demo demo;
  const std::string groups_path = demo.bbs + "/FGROUPS.RA", areas_path = demo.bbs + "/FILES.RA";
  const std::string disks_path = demo.start + "/DISKS.DAT";
  const Bytes groups0 = demo.read(groups_path), areas0 = demo.read(areas_path);
  const bbs::GroupRecord general(std::span<const std::uint8_t>(groups0).subspan(0, bbs::GroupRecord::size));
  ASSERT_EQ(general.name(), "General Files");
  ASSERT_EQ(general.security(), 10);
  ASSERT_GE(areas0.size(), 10 * bbs::AreaRecord::size) << "the demo's area 10 is written below";
  PtyTerm t(demo.program());
  ASSERT_TRUE(at_main_screen(t));
  EXPECT_TRUE(shows_main_picture(t, shots[0]));

  // 1. Alt+G, Enter on "Select Groups"; Space on "General Files"; Esc.
  t.send(keys::alt('g'));
  ASSERT_TRUE(t.wait_for_text(2, 3, "Select Groups")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(" File  Groups ")) << t.dump();
  const Place first = find_text(t, "1) General Files");
  ASSERT_TRUE(first) << t.dump();
  t.send(" ");
  ASSERT_TRUE(t.wait_for([&] { return find_text(t, "√").row == first.row; })) << t.dump();
  t.send(keys::esc);
  ASSERT_TRUE(at_main_screen(t));
  Disk disk = Disk::new_entry(1, general.security(), general.flags(), general.aux_flags());
  EXPECT_EQ(demo.read(disks_path), disks_file({disk}));

  // 2. Alt+D, Enter on "Mount A Disk", Enter on the disk; e, 3; F2.
  t.send(keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(" Disk Selection ")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text(9, 35, "Drive:  ")) << t.dump();
  t.send("e");
  ASSERT_TRUE(t.wait_for_text(9, 42, "E")) << t.dump();
  t.send("3");
  ASSERT_TRUE(t.wait_for_text(10, 42, "3  ")) << t.dump();
  t.wait_stable();
  EXPECT_TRUE(shows_form_picture(t, shots[1], 6, 20, 40));
  t.send(xterm::f(2));
  const std::string result = "mounted 3 area records, drive E, device 3: group 1 \"General Files\"";
  EXPECT_NE(prose.find("the bottom row says so: `" + result + "`"), std::string::npos) << "the README's result line";
  ASSERT_TRUE(shows_result(t, result));
  // What the README shows of `varnel disks` at this point.
  std::string pictured;
  for (const std::string& line : shots[2]) pictured += line + "\n";
  EXPECT_EQ(disks_output(demo), pictured);
  disk.drive = 'E';
  disk.device = 3;
  EXPECT_EQ(demo.read(disks_path), disks_file({disk}));
  const Bytes groups1 = testing_support::after_writes(groups0, G, demo_mount(), demo_options());
  const Bytes areas1 = testing_support::after_writes(areas0, A, demo_mount(), demo_options());
  EXPECT_EQ(differences(demo.read(groups_path), groups1, bbs::GroupRecord::size), "");
  EXPECT_EQ(differences(demo.read(areas_path), areas1, bbs::AreaRecord::size), "");

  // 3. Alt+D, d, Enter on the same disk, F2.
  t.send(keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  t.send("d");
  ASSERT_TRUE(t.wait_for_text(" Disk Selection ")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text("Flags: No")) << t.dump();
  t.send(xterm::f(2));
  ASSERT_TRUE(shows_result(t, "dismounted 3 area records: group 1 \"General Files\""));
  EXPECT_EQ(demo.read(disks_path), disks_file({disk}));
  EXPECT_EQ(differences(demo.read(groups_path), testing_support::after_writes(groups1, G, demo_dismount, demo_options()),
                        bbs::GroupRecord::size), "");
  EXPECT_EQ(differences(demo.read(areas_path), testing_support::after_writes(areas1, A, demo_dismount, demo_options()),
                        bbs::AreaRecord::size), "");

  // 4. Alt+D, f, Enter on the disk; Tab, X, F2.
  t.send(keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text(2, 14, "Mount A Disk")) << t.dump();
  t.send("f");
  ASSERT_TRUE(t.wait_for_text(" Disk Selection ")) << t.dump();
  t.send(keys::enter);
  ASSERT_TRUE(t.wait_for_text("Download:")) << t.dump();
  t.send(keys::tab);
  t.send("X");
  ASSERT_TRUE(t.wait_for_text(10, 31, "X-------")) << t.dump();
  t.send(xterm::f(2));
  ASSERT_TRUE(at_main_screen(t));
  disk.flags[4][0] = static_cast<std::uint8_t>(general.flags()[0] | 0x01);
  EXPECT_EQ(demo.read(disks_path), disks_file({disk}));

  // Esc on the main screen ends varnel.
  ASSERT_TRUE(quits_cleanly(t));
}

// F1 shows the README's table of keys cut to the window: every row it
// shows stands in the table, word for word.
TEST(ReadmeKeys, TheTableHoldsEveryRowThatF1Shows) {
  const std::string text = readme();
  const std::size_t from = text.find("\n## Keys\n");
  ASSERT_NE(from, std::string::npos);
  const std::string section = text.substr(from, text.find("\n## ", from + 1) - from);
  for (const kit::KeyHelpRow& row : kit::key_help_rows()) {
    const std::string line = "| " + std::string(row.where) + " | " + std::string(row.keys) + " |";
    EXPECT_NE(section.find("\n" + line + "\n"), std::string::npos) << "not in the README's keys: " << line;
  }
}

}  // namespace
}  // namespace e2e::varnel
