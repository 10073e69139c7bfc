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

// Mouse reports off (when they were asked for), the plain rendition, the
// cursor shown, the keypad in normal mode, out of the alternate screen.
std::string give_back_sequence(bool mouse);

}  // namespace kit::term
