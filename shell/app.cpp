// SPDX-License-Identifier: MIT
#include "shell/app.h"

#include <algorithm>
#include <utility>

#include "attributes/attributes.h"
#include "catalogue/ui/selection.h"
#include "kit/key_help.h"
#include "kit/menu.h"
#include "kit/message_box.h"
#include "kit/window.h"
#include "mount/journal.h"
#include "mount/media/presence.h"
#include "mount/ui/mount_ui.h"
#include "shell/about.h"
#include "shell/dos_shell.h"
#include "shell/menu_bar.h"

namespace shell {

namespace {

// What F1 on the main screen says before the keys: the way from a fresh
// start to a mounted disk.
constexpr std::string_view way_through[] = {
    "The way through: mark the groups that are disks (Alt+G, Enter,",
    "  Space on each, Esc), then mount a disk in its drive (Alt+D,",
    "  Enter, Enter on the disk, its drive letter and device, F2).",
    "Dismount A Disk takes it offline, and Online and Offline",
    "  Attributes set the security and flags each of the two writes.",
};

}  // namespace

App::App(kit::Ui& ui, catalogue::Catalogue& cat, Environment env)
    : ui_(ui), cat_(cat), env_(std::move(env)), reporter_(ui), bbs_failures_(ui) {}

void App::start_up() {
  cat_.start_dir = env_.start_dir;
  cat_.system_dir = env_.system_dir;

  draw_main_screen();
  // An operation cut short by a kill or a crash is put back before the
  // catalogue is read, and the operator told.
  const mount::Recovery recovered = mount::recover(cat_);
  for (const std::string& line : recovered.lines) kit::text_box(ui_, wrap_words(line, ui_.screen().cols() - 14));
  // Seen now: no later start tells it again.
  if (recovered.told) mount::recovery_seen(cat_);
  catalogue::reported(catalogue::load_groups(cat_), reporter_);
  catalogue::reported(catalogue::load_disks(cat_), reporter_);
}

void App::draw_main_screen() {
  kit::Screen& s = ui_.screen();
  main_window_ = kit::main_window_rect(ui_);
  const kit::Rect all{0, 0, s.rows(), s.cols()};
  s.fill(all, kit::glyph::light_shade, ui_.screen_attrs.normal);

  // main_window stays for the whole run; it never closes, so it is drawn
  // rather than opened as a pop-up.
  if (main_window_.height >= 2 && main_window_.width >= 2) {
    s.fill(main_window_, ' ', ui_.screen_attrs.normal);
    kit::draw_frame(s, main_window_, ui_.screen_attrs.frame);
    kit::draw_shadow(ui_, main_window_);
  }
  s.hide_cursor();
  kit::draw_menu_bar(ui_, menu_bar());
}

void App::draw_status_line() {
  kit::Screen& s = ui_.screen();
  const std::uint8_t attr = ui_.screen_attrs.reverse;
  s.fill(kit::Rect{s.last_row(), 0, 1, s.cols()}, ' ', attr);
  // A command's result stands in the status line's place until a key;
  // cut to the width, the last column blank.
  const std::string_view text = result_.empty() ? std::string_view("<F10=Menu> <Esc=Quit>") : result_;
  s.text(s.last_row(), 1, text.substr(0, static_cast<std::size_t>(std::max(s.cols() - 2, 0))), attr);
}

void App::run_main_menu() {
  const auto bar = menu_bar();
  for (;;) {
    // The terminal was resized since the last pass (perhaps while a command
    // ran): lay the main screen out again at the new size.
    if (ui_.fit_to_terminal()) draw_main_screen();
    ui_.screen().hide_cursor();
    draw_status_line();
    kit::draw_menu_bar(ui_, bar);

    const kit::Event ev = ui_.read_event_or_resize();
    int code = 0;
    if (ev.key == kit::key::resize) {
      continue;
    }
    result_.clear();
    if (ev.key == kit::key::esc) {
      return;
    } else if (ev.key == kit::key::f1) {
      kit::show_key_help(ui_, kit::KeyHelp::main_screen, way_through);
      continue;
    } else if (ev.key == kit::key::alt_tap) {
      code = kit::run_menu(ui_, bar, 0, kit::MenuOpening::alt_tap);
    } else {
      int entry = -1;
      if (ev.key == kit::key::mouse_left) {
        entry = kit::bar_entry_at(bar, ev.row, ev.col);
      } else if (kit::key::is_alt(ev.key)) {
        const char c = kit::key::alt_char(ev.key);
        for (std::size_t i = 0; i < bar.size(); ++i)
          if (kit::hot_key(bar[i].text) == (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c))
            entry = static_cast<int>(i);
      }
      // Any other key is ignored without a beep.
      if (entry < 0) continue;
      code = kit::run_menu(ui_, bar, entry, kit::MenuOpening::hot_key);
    }
    if (!dispatch(code)) return;
  }
}

// While a journal cut short is not put back, nothing is written: said in a
// message box, true.
bool App::refused_while_pending() {
  const auto refusal = mount::pending_refusal(cat_);
  if (refusal) reporter_.report(*refusal);
  return refusal.has_value();
}

bool App::dispatch(int code) {
  const bool writes = code == cmd_select_groups || code == cmd_mount || code == cmd_dismount ||
                      code == cmd_online_attributes || code == cmd_offline_attributes;
  if (writes && refused_while_pending()) return true;
  switch (code) {
    case cmd_select_groups:
      // With no group loaded nothing was shown, and a save would empty
      // DISKS.DAT.
      if (catalogue::select_groups(ui_, cat_)) catalogue::reported(catalogue::save_disks(cat_), reporter_);
      break;
    case cmd_dos_shell:
      run_shell(ui_, main_window_, env_.interpreters);
      break;
    case cmd_quit:
      return false;
    case cmd_mount:
    case cmd_dismount:
    case cmd_online_attributes:
    case cmd_offline_attributes:
      if (const auto index = select_disk()) run_disk_command(code, *index);
      break;
    case cmd_about:
      show_about(ui_);
      break;
    default:
      break;
  }
  return true;
}

std::optional<std::size_t> App::select_disk() {
  // With a media file, each disk named in it says whether its medium is
  // mounted now.
  const media::Presence p = media::presence(cat_);
  if (!p.has_media_file) return catalogue::select_disk(ui_, cat_);
  std::vector<std::string> notes(cat_.group_count());
  if (!p.error.empty()) result_ = p.error;
  for (std::size_t i = 0; i < p.present.size() && i < notes.size(); ++i)
    if (p.present[i]) notes[i] = *p.present[i] ? "  [medium]" : "  [no medium]";
  return catalogue::select_disk(ui_, cat_, &notes);
}

void App::run_disk_command(int code, std::size_t index) {
  switch (code) {
    case cmd_mount:
      result_ = mount::mount_disk(ui_, cat_, reporter_, index, bbs_failures_);
      break;
    case cmd_dismount:
      result_ = mount::dismount_disk(ui_, cat_, reporter_, index, bbs_failures_);
      break;
    case cmd_online_attributes:
      attributes::edit_attributes(ui_, cat_, reporter_, index, catalogue::AttributeSet::online);
      break;
    case cmd_offline_attributes:
      attributes::edit_attributes(ui_, cat_, reporter_, index, catalogue::AttributeSet::offline);
      break;
    default:
      break;
  }
}

void App::shut_down() {
  kit::Screen& s = ui_.screen();
  // The colours found at start-up are the terminal's own defaults.
  s.fill(kit::Rect{0, 0, s.rows(), s.cols()}, ' ', kit::mono_scheme.normal);
  s.show_cursor_at(0, 0);
  ui_.refresh();
}

}  // namespace shell
