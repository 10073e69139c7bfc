// SPDX-License-Identifier: MIT
// varnel against Debian's dialog in the same pseudo-terminal (25 x 80,
// xterm-256color, UTF-8), on the same list of groups:
//   - start-up to the first full screen, 30 groups against a 30-item
//     checklist;
//   - bytes written to the terminal per key while moving through the
//     " File  Groups " list of 30 groups and the checklist (Down, PgDn,
//     Space), each key counted once the screen has settled;
//   - peak memory (max RSS of the child, from wait4) with 255 groups
//     against a 255-item checklist, each shown and then left with Esc.
//   screen-bench [--config DIR] [--runs N] [--varnel PATH] [--dialog PATH]
// DIR holds the large configuration (255 used groups); without it one is
// written to a temporary directory.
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

#include "bbs/cp437.h"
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
  void report(const std::string& message) override { throw std::runtime_error(message); }
};

// The lines of the group list as varnel shows them: the labels, as UTF-8.
std::vector<std::string> group_lines(const std::string& dir) {
  catalogue::Catalogue cat;
  cat.system_dir = dir;
  cat.start_dir = dir;
  FailOnReport fail;
  catalogue::load_groups(cat, fail);
  std::vector<std::string> lines;
  for (const auto& g : cat.groups) {
    std::string text = bbs::cp437_to_utf8(g.label);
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
      for (char32_t ch : cell.chars) bbs::append_utf8(sig, ch);
      sig += static_cast<char>(cell.fg_index);  // -1, the default, as 0xFF
      sig += static_cast<char>(cell.bg_index);
      sig += static_cast<char>((cell.bold ? 1 : 0) + (cell.reverse ? 2 : 0));
    }
  return sig;
}

// What the program shows once it has drawn all it will: `ready` is true,
// then nothing arrives for a while.
std::string settled_first_screen(const e2e::Program& p, const std::function<bool(e2e::PtyTerm&)>& ready) {
  e2e::PtyTerm t(p);
  if (!t.wait_for([&] { return ready(t); })) throw std::runtime_error(p.argv[0] + " showed no first screen\n" + t.dump());
  t.wait_stable(300ms);
  return signature(t);
}

// Seconds from the start of the program until the terminal shows `screen`.
double seconds_to_screen(const e2e::Program& p, const std::string& screen) {
  const auto start = Clock::now();
  e2e::PtyTerm t(p);
  if (!t.wait_for([&] { return signature(t) == screen; }))
    throw std::runtime_error(p.argv[0] + " did not show its first screen again\n" + t.dump());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool varnel_main_screen(e2e::PtyTerm& t) { return t.text_at(24, 1, 21) == "<F10=Menu> <Esc=Quit>"; }

// The checklist is drawn once its buttons are.
bool dialog_checklist(e2e::PtyTerm& t) { return t.screen_text().find("<Cancel>") != std::string::npos; }

void startup(const Setup& s, const std::string& small, int runs) {
  const e2e::Program v = varnel_program(s, small);
  const e2e::Program d = dialog_program(s, group_lines(small));
  const std::string v_screen = settled_first_screen(v, varnel_main_screen);
  const std::string d_screen = settled_first_screen(d, dialog_checklist);
  std::vector<double> vt, dt;
  for (int i = 0; i <= runs; ++i) {
    const double a = seconds_to_screen(v, v_screen);
    const double b = seconds_to_screen(d, d_screen);
    if (i == 0) continue;  // loader and page cache warmed up
    vt.push_back(a);
    dt.push_back(b);
  }
  bench::print_measure("screen.varnel_startup", median(vt), "s");
  bench::print_measure("screen.dialog_startup", median(dt), "s");
}

// The keys of the walk: from the first line down, a page, marks on the way,
// to the last line. Every key changes what is shown, in both programs.
const std::vector<std::string_view>& walk() {
  namespace x = e2e::keys::xterm;
  static const std::vector<std::string_view> keys = {
      x::down, x::down, " ", x::down, x::page_down, " ", x::down, x::down, " ", x::page_down, " ",
  };
  return keys;
}

// Bytes the program writes for each key of the walk, once the screen has
// settled after it.
double bytes_per_key(e2e::PtyTerm& t) {
  t.wait_stable(200ms);
  std::size_t total = 0;
  for (std::string_view key : walk()) {
    const std::size_t before = t.output_size();
    t.send(key);
    t.wait_for([&] { return t.output_size() > before; }, 2000ms);
    t.wait_stable(80ms);
    total += t.output_size() - before;
  }
  return static_cast<double>(total) / static_cast<double>(walk().size());
}

void key_bytes(const Setup& s, const std::string& small) {
  double varnel_bytes = 0, dialog_bytes = 0;
  {
    e2e::PtyTerm t(varnel_program(s, small));
    if (!t.wait_for([&] { return varnel_main_screen(t); })) throw std::runtime_error("varnel: no main screen\n" + t.dump());
    t.wait_stable();
    t.send(e2e::keys::alt('g'));
    if (!t.wait_for_text(2, 3, "Select Groups")) throw std::runtime_error("varnel: no Groups menu\n" + t.dump());
    t.send(e2e::keys::enter);
    if (!t.wait_for_text(" File  Groups ")) throw std::runtime_error("varnel: no group list\n" + t.dump());
    varnel_bytes = bytes_per_key(t);
    if (t.screen_text().find("30) CD-ROM 30") == std::string::npos)
      throw std::runtime_error("varnel: the walk did not reach the last group\n" + t.dump());
  }
  {
    e2e::PtyTerm t(dialog_program(s, group_lines(small)));
    if (!t.wait_for([&] { return dialog_checklist(t); })) throw std::runtime_error("dialog: no checklist\n" + t.dump());
    dialog_bytes = bytes_per_key(t);
    if (t.screen_text().find("30) CD-ROM 30") == std::string::npos)
      throw std::runtime_error("dialog: the walk did not reach the last item\n" + t.dump());
  }
  bench::print_measure("screen.varnel_bytes_per_key", varnel_bytes, "B");
  bench::print_measure("screen.dialog_bytes_per_key", dialog_bytes, "B");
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
  std::string config;
  Setup setup{VARNEL_PATH, "/usr/bin/dialog"};
  int runs = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--config") config = argv[i + 1];
    else if (opt == "--runs") runs = std::atoi(argv[i + 1]);
    else if (opt == "--varnel") setup.varnel = argv[i + 1];
    else if (opt == "--dialog") setup.dialog = argv[i + 1];
  }
  if (runs < 1) runs = 1;
  const fs::path work = fs::temp_directory_path() / ("screen-bench-" + std::to_string(::getpid()));
  try {
    fs::create_directories(work / "small");
    bench::write_large_config((work / "small").string(), bench::LargeConfigShape{30, 0, 300, 30});
    if (config.empty()) {
      fs::create_directories(work / "large");
      bench::write_large_config((work / "large").string());
      config = (work / "large").string();
    }
    startup(setup, (work / "small").string(), runs);
    key_bytes(setup, (work / "small").string());
    memory(setup, config, work);
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screen-bench: %s\n", e.what());
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 1;
  }
  return 0;
}
