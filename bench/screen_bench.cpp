// SPDX-License-Identifier: MIT
// varnel against Debian's dialog in the same pseudo-terminal (25 x 80,
// xterm-256color, UTF-8), on the same screens:
//   - start-up to a settled screen: varnel's group list of 30 groups (its
//     keys typed ahead) against `dialog --checklist` of the same 30 items,
//     and varnel's mount form against `dialog --form` of the same fields;
//   - the catalogue at start-up: varnel's main screen with no group, and
//     with 255, 5,000 and 65,000 groups, none of them a disk or all;
//   - bytes written to the terminal per key in the list (Down, PgDn,
//     Space) and in the mount form (Down, Up, a digit), each key counted
//     once the screen has settled;
//   - peak memory (max RSS of the child, from wait4) with 255 groups
//     against a 255-item checklist, each shown and then left with Esc.
//   screen-bench [--runs N] [--only startup|catalogue|keys|memory] [--varnel PATH] [--dialog PATH]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cp437/cp437.h"
#include "bench/large_config.h"
#include "bench/process_timer.h"
#include "catalogue/catalogue.h"
#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FailOnReport : public catalogue::Reporter {
 public:
  void report(const bbs::Failure& failure) override { throw std::runtime_error(failure.message()); }
};

// The lines of the group list as varnel shows them: the labels, as UTF-8.
std::vector<std::string> group_lines(const std::string& dir) {
  catalogue::Catalogue cat;
  cat.system_dir = dir;
  cat.start_dir = dir;
  FailOnReport fail;
  catalogue::reported(catalogue::load_groups(cat), fail);
  std::vector<std::string> lines;
  for (const auto& e : cat.entries) {
    std::string text = cp437::to_utf8(label_of(e.group));
    text.erase(text.find_last_not_of(' ') + 1);
    lines.push_back(text);
  }
  return lines;
}

struct Setup {
  std::string varnel, dialog;
};

// varnel on the BBS in `dir`, which is also its start directory.
e2e::Program varnel_program(const Setup& s, const std::string& dir) {
  e2e::Program p;
  p.argv = {s.varnel};
  p.env["RA"] = dir;
  p.env["ESCDELAY"] = "25";
  p.cwd = dir;
  return p;
}

// A dialog checklist of the same lines, 17 of them shown at once as in
// varnel's list, under the same title; tags hidden so that each line reads
// as varnel's does.
e2e::Program dialog_program(const Setup& s, const std::vector<std::string>& lines) {
  e2e::Program p;
  p.argv = {s.dialog, "--no-tags", "--title", " File  Groups ", "--checklist", "", "23", "0", "17"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    p.argv.push_back(std::to_string(i + 1));
    p.argv.push_back(lines[i]);
    p.argv.push_back("off");
  }
  p.env["ESCDELAY"] = "25";
  return p;
}

// Every cell's characters and colours, to tell one frame from another.
std::string signature(const e2e::PtyTerm& t) {
  std::string sig;
  for (int r = 0; r < t.rows(); ++r)
    for (int c = 0; c < t.cols(); ++c) {
      const e2e::Cell cell = t.cell(r, c);
      for (char32_t ch : cell.chars) cp437::append_utf8(sig, ch);
      sig += static_cast<char>(cell.fg_index);  // -1, the default, as 0xFF
      sig += static_cast<char>(cell.bg_index);
      sig += static_cast<char>((cell.bold ? 1 : 0) + (cell.reverse ? 2 : 0));
    }
  return sig;
}

// A program, the keys typed ahead of its start, and the sign that the
// screen it is timed to has been drawn.
struct Startup {
  e2e::Program program;
  std::string typed_ahead;
  std::function<bool(e2e::PtyTerm&)> ready;
};

// What the program shows once it has drawn all it will: `ready` is true,
// then nothing arrives for a while.
std::string settled_screen(const Startup& s) {
  e2e::PtyTerm t(s.program);
  t.send(s.typed_ahead);
  if (!t.wait_for([&] { return s.ready(t); }))
    throw std::runtime_error(s.program.argv[0] + " did not reach its screen\n" + t.dump());
  t.wait_stable(300ms);
  return signature(t);
}

// Seconds from the start of the program until the terminal shows `screen`.
double seconds_to_screen(const Startup& s, const std::string& screen) {
  const auto start = Clock::now();
  e2e::PtyTerm t(s.program);
  t.send(s.typed_ahead);
  if (!t.wait_for([&] { return signature(t) == screen; }))
    throw std::runtime_error(s.program.argv[0] + " did not show its screen again\n" + t.dump());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The status line is drawn last.
bool varnel_main_screen(e2e::PtyTerm& t) { return t.row_text(t.rows() - 1).find("<Esc=Quit>") != std::string::npos; }
bool varnel_group_list(e2e::PtyTerm& t) { return t.screen_text().find(" File  Groups ") != std::string::npos; }
bool varnel_mount_form(e2e::PtyTerm& t) { return t.screen_text().find("Esc=Quit ") != std::string::npos && t.screen_text().find("Drive:") != std::string::npos; }
// dialog's boxes are drawn once their buttons are.
bool dialog_checklist(e2e::PtyTerm& t) { return t.screen_text().find("<Cancel>") != std::string::npos; }

// Median seconds to the settled screen of each, timed in turn, after one
// round that is not counted.
std::vector<double> startup_medians(const std::vector<Startup>& programs, int runs) {
  std::vector<std::string> screens;
  for (const Startup& s : programs) screens.push_back(settled_screen(s));
  std::vector<std::vector<double>> times(programs.size());
  for (int i = 0; i <= runs; ++i)
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const double t = seconds_to_screen(programs[p], screens[p]);
      if (i > 0) times[p].push_back(t);
    }
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(median(t));
  return medians;
}

// Marks every group of the BBS in `dir` as a disk in `dir`/DISKS.DAT,
// the first with drive E and device 3.
void mark_all_as_disks(const std::string& dir) {
  catalogue::Catalogue cat;
  cat.system_dir = dir;
  cat.start_dir = dir;
  FailOnReport fail;
  catalogue::reported(catalogue::load_groups(cat), fail);
  for (auto& e : cat.entries) e.group.disk_tag = 1;
  if (!cat.entries.empty()) {
    cat.entries[0].disk.set_drive_byte('E');
    cat.entries[0].disk.set_device(3);
  }
  if (!catalogue::reported(catalogue::save_disks(cat), fail)) throw std::runtime_error("cannot write DISKS.DAT in " + dir);
}

// Only the first group of the BBS in `dir` is a disk.
void mark_first_as_disk(const std::string& dir) {
  catalogue::Catalogue cat;
  cat.system_dir = dir;
  cat.start_dir = dir;
  FailOnReport fail;
  catalogue::reported(catalogue::load_groups(cat), fail);
  if (cat.entries.empty()) throw std::runtime_error("no group in " + dir);
  cat.entries[0].group.disk_tag = 1;
  cat.entries[0].disk.set_drive_byte('E');
  cat.entries[0].disk.set_device(3);
  if (!catalogue::reported(catalogue::save_disks(cat), fail)) throw std::runtime_error("cannot write DISKS.DAT in " + dir);
}

std::string label_text(const std::string& dir) { return group_lines(dir).front(); }

// varnel's mount form of the first disk, with the keys that open it, and
// dialog's form of the same fields and values under the same heading.
std::pair<Startup, Startup> mount_forms(const Setup& s, const std::string& dir) {
  Startup v{varnel_program(s, dir),
            std::string(e2e::keys::alt('d')) + std::string(e2e::keys::enter) + std::string(e2e::keys::enter),
            varnel_mount_form};
  Startup d{dialog_program(s, {}), "", dialog_checklist};
  d.program.argv = {s.dialog, "--title", " Mount Disk ", "--form", label_text(dir), "14", "44", "5",
                    "Drive:",    "1", "2", "E",   "1", "12", "2", "1",
                    "Device:",   "2", "2", "3",   "2", "12", "4", "3",
                    "Name:",     "3", "2", "Yes", "3", "12", "4", "3",
                    "Security:", "4", "2", "Yes", "4", "12", "4", "3",
                    "Flags:",    "5", "2", "No",  "5", "12", "4", "3"};
  return {v, d};
}

void startup(const Setup& s, const std::string& small, int runs) {
  const Startup list{varnel_program(s, small), std::string(e2e::keys::alt('g')) + std::string(e2e::keys::enter),
                     varnel_group_list};
  const Startup checklist{dialog_program(s, group_lines(small)), "", dialog_checklist};
  const auto [form, dialog_form] = mount_forms(s, small);
  const auto m = startup_medians({list, checklist, form, dialog_form}, runs);
  bench::print_measure("screen.list_startup", m[0], "s");
  bench::print_measure("screen.dialog_checklist_startup", m[1], "s");
  bench::print_measure("screen.form_startup", m[2], "s");
  bench::print_measure("screen.dialog_form_startup", m[3], "s");
}

// varnel's start-up to its main screen as the catalogue grows: no group at
// all, and 255, 5,000 and 65,000 groups, first with no disk (no DISKS.DAT),
// then all marked as disks.
void catalogue_startup(const Setup& s, const fs::path& work, int runs) {
  struct Case {
    std::string key;
    unsigned groups;
    bool disks;
  };
  std::vector<Case> cases = {{"empty", 0, false}};
  for (unsigned n : {255u, 5000u, 65000u}) {
    cases.push_back({"groups_" + std::to_string(n), n, false});
    cases.push_back({"disks_" + std::to_string(n), n, true});
  }
  std::vector<Startup> programs;
  for (const Case& c : cases) {
    const fs::path dir = work / ("catalogue-" + c.key);
    fs::create_directories(dir);
    if (c.groups == 0) {  // start-up reads no FILES.RA
      std::FILE* f = std::fopen((dir / "FGROUPS.RA").c_str(), "wb");
      if (!f || std::fclose(f) != 0) throw std::runtime_error("cannot write " + dir.string());
    } else {
      bench::write_large_config(dir.string(), bench::LargeConfigShape{c.groups, 0, 300, 30});
    }
    if (c.disks) mark_all_as_disks(dir.string());
    programs.push_back({varnel_program(s, dir.string()), "", varnel_main_screen});
  }
  const auto m = startup_medians(programs, runs);
  for (std::size_t i = 0; i < cases.size(); ++i) bench::print_measure("screen.catalogue_" + cases[i].key, m[i], "s");
}

// The keys of the walk: from the first line down, a page, marks on the way,
// to the last line. Every key changes what is shown, in both programs.
const std::vector<std::string_view>& list_walk() {
  namespace x = e2e::keys::xterm;
  static const std::vector<std::string_view> keys = {
      x::down, x::down, " ", x::down, x::page_down, " ", x::down, x::down, " ", x::page_down, " ",
  };
  return keys;
}

// Through the form's fields and back, a digit typed into Device on the way.
const std::vector<std::string_view>& form_walk() {
  namespace x = e2e::keys::xterm;
  static const std::vector<std::string_view> keys = {
      x::down, x::down, x::down, x::down, x::up, x::up, x::up, "7", x::down, x::up,
  };
  return keys;
}

// Bytes the program writes for each key of the walk, once the screen has
// settled after it.
double bytes_per_key(e2e::PtyTerm& t, const std::vector<std::string_view>& walk) {
  t.wait_stable(200ms);
  std::size_t total = 0;
  for (std::string_view key : walk) {
    const std::size_t before = t.output_size();
    t.send(key);
    t.wait_for([&] { return t.output_size() > before; }, 2000ms);
    t.wait_stable(80ms);
    total += t.output_size() - before;
  }
  return static_cast<double>(total) / static_cast<double>(walk.size());
}

double walk_bytes(const Startup& s, const std::vector<std::string_view>& walk, std::string_view reached) {
  e2e::PtyTerm t(s.program);
  t.send(s.typed_ahead);
  if (!t.wait_for([&] { return s.ready(t); })) throw std::runtime_error(s.program.argv[0] + ": no screen\n" + t.dump());
  const double bytes = bytes_per_key(t, walk);
  if (t.screen_text().find(reached) == std::string::npos)
    throw std::runtime_error(s.program.argv[0] + ": the walk did not reach " + std::string(reached) + "\n" + t.dump());
  return bytes;
}

void key_bytes(const Setup& s, const std::string& small) {
  // varnel in its own colours (on a 256-colour terminal, the nearest to the
  // PC's), then in the terminal's 16, the colours dialog draws with.
  for (const bool terminal_palette : {false, true}) {
    const std::string suffix = terminal_palette ? "_terminal_palette" : "";
    e2e::Program v = varnel_program(s, small);
    if (terminal_palette) v.env["VPALETTE"] = "TERMINAL";
    const Startup list{v, std::string(e2e::keys::alt('g')) + std::string(e2e::keys::enter), varnel_group_list};
    bench::print_measure("screen.list_bytes_per_key" + suffix, walk_bytes(list, list_walk(), "30) CD-ROM 30"), "B");
    auto [form, unused] = mount_forms(s, small);
    if (terminal_palette) form.program.env["VPALETTE"] = "TERMINAL";
    bench::print_measure("screen.form_bytes_per_key" + suffix, walk_bytes(form, form_walk(), "7"), "B");
  }
  const Startup checklist{dialog_program(s, group_lines(small)), "", dialog_checklist};
  bench::print_measure("screen.dialog_checklist_bytes_per_key", walk_bytes(checklist, list_walk(), "30) CD-ROM 30"),
                       "B");
  const auto [unused, dialog_form] = mount_forms(s, small);
  bench::print_measure("screen.dialog_form_bytes_per_key", walk_bytes(dialog_form, form_walk(), "7"), "B");
}

// wait4's peak RSS of a child counts what the child held between fork and
// exec, a copy of its parent: from this process, with its emulator and
// buffers, that hides the program's own figure. So the program runs under
// a fresh start of this binary, which holds little, forks it, reaps it with
// wait4 and writes the peak (KiB) to a file.
int peak_of(const std::string& out, char** argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    ::execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  while (::wait4(pid, &status, 0, &ru) < 0) {
  }
  if (FILE* f = std::fopen(out.c_str(), "w")) {
    std::fprintf(f, "%ld\n", ru.ru_maxrss);
    std::fclose(f);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The peak memory of the program while `drive` works it and `quit` ends it.
double peak_kib(const e2e::Program& p, const std::string& out, const std::function<void(e2e::PtyTerm&)>& drive,
                std::string_view quit) {
  e2e::Program launched = p;
  launched.argv = {fs::canonical("/proc/self/exe").string(), "--peak-of", out};
  launched.argv.insert(launched.argv.end(), p.argv.begin(), p.argv.end());
  fs::remove(out);
  {
    e2e::PtyTerm t(launched);
    drive(t);
    for (char k : quit) {
      t.send(std::string(1, k));
      t.wait_stable();
    }
    if (!t.wait_exit()) throw std::runtime_error(p.argv[0] + " did not end\n" + t.dump());
  }
  FILE* f = std::fopen(out.c_str(), "r");
  long kib = -1;
  if (f) {
    if (std::fscanf(f, "%ld", &kib) != 1) kib = -1;
    std::fclose(f);
  }
  if (kib <= 0) throw std::runtime_error("no peak memory for " + p.argv[0]);
  return static_cast<double>(kib);
}

void memory(const Setup& s, const std::string& large, const fs::path& work) {
  e2e::Program v = varnel_program(s, large);
  v.cwd = (work / "start").string();  // leaving the list stores DISKS.DAT there
  fs::create_directories(v.cwd);
  const e2e::Program d = dialog_program(s, group_lines(large));
  const std::string out = (work / "peak").string();
  // varnel as far as its group list, every group loaded and the list shown.
  const double v_kib = peak_kib(v, out, [](e2e::PtyTerm& t) {
    if (!t.wait_for([&] { return varnel_main_screen(t); })) throw std::runtime_error("varnel: no main screen");
    t.wait_stable();
    t.send(e2e::keys::alt('g'));
    if (!t.wait_for_text(2, 3, "Select Groups")) throw std::runtime_error("varnel: no Groups menu");
    t.send(e2e::keys::enter);
    if (!t.wait_for_text(" File  Groups ")) throw std::runtime_error("varnel: no group list");
    t.wait_stable();
  }, "\x1b\x1b");
  const double d_kib = peak_kib(d, out, [](e2e::PtyTerm& t) {
    if (!t.wait_for([&] { return dialog_checklist(t); })) throw std::runtime_error("dialog: no checklist");
    t.wait_stable();
  }, "\x1b");
  bench::print_measure("screen.varnel_peak_rss", v_kib, "KiB");
  bench::print_measure("screen.dialog_peak_rss", d_kib, "KiB");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string_view(argv[1]) == "--peak-of") return peak_of(argv[2], argv + 3);
  Setup setup{VARNEL_PATH, "/usr/bin/dialog"};
  int runs = 15;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--runs") runs = std::atoi(argv[i + 1]);
    else if (opt == "--only") only = argv[i + 1];
    else if (opt == "--varnel") setup.varnel = argv[i + 1];
    else if (opt == "--dialog") setup.dialog = argv[i + 1];
  }
  if (runs < 1) runs = 1;
  const fs::path work = fs::temp_directory_path() / ("screen-bench-" + std::to_string(::getpid()));
  try {
    const fs::path small = work / "small", large = work / "large";
    fs::create_directories(small);
    fs::create_directories(large);
    bench::write_large_config(small.string(), bench::LargeConfigShape{30, 0, 300, 30});
    mark_first_as_disk(small.string());
    bench::write_large_config(large.string());
    auto part = [&](const char* name) { return only.empty() || only == name; };
    if (part("startup")) startup(setup, small.string(), runs);
    if (part("catalogue")) catalogue_startup(setup, work, runs);
    if (part("keys")) key_bytes(setup, small.string());
    if (part("memory")) memory(setup, large.string(), work);
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screen-bench: %s\n", e.what());
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 1;
  }
  return 0;
}
