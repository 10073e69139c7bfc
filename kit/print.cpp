// SPDX-License-Identifier: MIT
// How the kit's values read in a failed test.
#include <ostream>
#include <string>

#include "kit/event.h"
#include "kit/form.h"
#include "kit/screen.h"

namespace kit {

namespace {

// Turns the kit's values into text on an output stream, through a set of PrintTo overloads that
// share a few private helpers. Characters are reduced to printable ASCII and attributes go out as
// hexadecimal digits, so the output stays readable whatever the cells hold. The screen overload
// builds on the cursor's, and events get their names from a lookup by key code.
const char hex[] = "0123456789ABCDEF";

// Always two digits, such as 4F for 0x4F, which keeps the attribute rows aligned. Writing
// characters leaves the stream's number base alone.
void put_hex(std::ostream& os, std::uint8_t b) { os << hex[b >> 4] << hex[b & 0xF]; }

// A code page 437 byte as a plain character; the box drawing and other
// high bytes as '#', control bytes as '.'.
char plain(std::uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  return ch < 0x20 ? '.' : '#';
}

// Named codes are matched first, then the ranges; a code that fits none, such as a wheel notch,
// prints as its number.
std::string key_name(int k) {
  switch (k) {
    case key::backspace: return "Backspace";
    case key::tab: return "Tab";
    case key::enter: return "Enter";
    case key::esc: return "Esc";
    case key::space: return "Space";
    case key::up: return "Up";
    case key::down: return "Down";
    case key::left: return "Left";
    case key::right: return "Right";
    case key::home: return "Home";
    case key::end: return "End";
    case key::page_up: return "PgUp";
    case key::page_down: return "PgDn";
    case key::insert: return "Ins";
    case key::del: return "Del";
    case key::shift_tab: return "Shift+Tab";
    case key::ctrl_left: return "Ctrl+Left";
    case key::ctrl_right: return "Ctrl+Right";
    case key::ctrl_end: return "Ctrl+End";
    case key::alt_tap: return "menu key";
    case key::resize: return "resize";
    case key::mouse_left: return "left button";
    default: break;
  }
  // Relies on twelve consecutive codes from key::f1: f1 + 4 gives F5.
  if (k >= key::f1 && k < key::f1 + 12) return "F" + std::to_string(k - key::f1 + 1);
  if (key::is_alt(k)) {
    const char c = key::alt_char(k);
    return std::string("Alt+") + (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  if (k > 0x20 && k < 0x7F) return std::string("'") + static_cast<char>(k) + "'";
  return "key " + std::to_string(k);
}

}  // namespace

// The hot flag is not printed, though cell equality compares it, so two unequal cells can read the
// same.
void PrintTo(const Cell& cell, std::ostream* os) {
  *os << "{'" << plain(cell.ch) << "' 0x";
  put_hex(*os, cell.ch);
  *os << ", attr 0x";
  put_hex(*os, cell.attr);
  *os << "}";
}

void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{top " << r.top << ", left " << r.left << ", " << r.height << " high, " << r.width << " wide}";
}

void PrintTo(const Cursor& c, std::ostream* os) {
  *os << "cursor (" << c.row << ", " << c.col << ")" << (c.visible ? " shown" : " hidden");
}

void PrintTo(const Screen& s, std::ostream* os) {
  *os << s.rows() << "x" << s.cols() << " screen, ";
  PrintTo(s.cursor, os);
  *os << "\n";
  // The bars make trailing blanks visible.
  for (int r = 0; r < s.rows(); ++r) {
    *os << "  |";
    for (int c = 0; c < s.cols(); ++c) *os << plain(s.at(r, c).ch);
    *os << "|\n";
  }
  *os << "attributes:\n";
  // Two digits a cell: column c starts 2 + 2c characters into its line.
  for (int r = 0; r < s.rows(); ++r) {
    *os << "  ";
    for (int c = 0; c < s.cols(); ++c) put_hex(*os, s.at(r, c).attr);
    *os << "\n";
  }
}

void PrintTo(const Event& e, std::ostream* os) {
  // An Esc that came from the mouse is the right button, so it must be caught before key_name
  // calls it Esc.
  if (e.from_mouse && e.key == key::esc) {
    *os << "right button at (" << e.row << ", " << e.col << ")";
    return;
  }
  *os << key_name(e.key);
  if (e.from_mouse || e.key == key::mouse_left) *os << " at (" << e.row << ", " << e.col << ")";
}

void PrintTo(FormEnd end, std::ostream* os) {
  // A value outside the enumeration falls through to the number below.
  switch (end) {
    case FormEnd::f2: *os << "F2"; return;
    case FormEnd::alt_f: *os << "Alt+F (Accept)"; return;
    case FormEnd::esc: *os << "Esc"; return;
    case FormEnd::alt_e: *os << "Alt+E (Quit)"; return;
  }
  *os << "FormEnd " << static_cast<int>(end);
}

}  // namespace kit
