// SPDX-License-Identifier: MIT
// What the terminal's terminfo entry tells the backend, once curses has
// read it: the sequences of the keys, and what gives the terminal back
// when curses cannot.
#pragma once

#include <string>
#include <vector>

#include "kit/term/key_decoder.h"

namespace kit::term {

// A string capability of the entry, or nullptr where it has none.
const char* string_capability(const char* name);

// The terminal's own sequences for the keys the kit knows.
std::vector<KeySequence> terminfo_sequences();

// Whether the terminal underlines, and does so in colour (its
// no_color_video names the attributes it drops with colours: the Linux
// console's underline).
bool underlines_in_colour();

// Whether the terminal takes xterm's private modes: its entry is xterm's
// or one of its kind.
bool xterm_like(const char* term);
// xterm's modes 1036 and 1039: Esc sent before a key with Meta or with
// Alt, rather than the key with its eighth bit set (xterm's default, which
// no Alt shortcut would see). Saved and set while the program runs, put
// back as they were when it leaves.
inline constexpr const char* kMetaSendsEscape = "\033[?1036;1039s\033[?1036;1039h";
inline constexpr const char* kMetaAsBefore = "\033[?1036;1039r";

// Meta modes as they were (where they were set), mouse reports off (when
// they were asked for), the plain rendition, the cursor shown, the keypad
// in normal mode, out of the alternate screen.
std::string give_back_sequence(bool meta, bool mouse);

}  // namespace kit::term
