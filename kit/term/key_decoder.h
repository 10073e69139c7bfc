// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends, and the time between them, into the
// kit's events: keys by their escape sequences (the terminal's own and the
// common forms of other terminals), Alt+key as Esc and the key together, a
// lone Esc once the escape delay has passed, mouse reports (SGR and X10),
// Alt+key as the key with its eighth bit set (xterm's own default, also in
// its UTF-8 form) and typed characters as their code page 437 byte. Knows
// no terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/event.h"

namespace kit::term {

// An escape sequence and the key it names.
struct KeySequence {
  std::string bytes;
  int key;
};

// What xterm, the Linux console, tmux, screen and rxvt send, whatever TERM
// claims.
const std::vector<KeySequence>& common_sequences();

struct DecoderOptions {
  bool utf8 = true;        // typed characters arrive in UTF-8, else Latin-1
  bool mouse = true;       // mouse reports become events, else are dropped
  // A character 0x80 + letter or digit (U+00C1 for Meta+A, and so on) is
  // Alt with that key, else the PC character it shows as.
  bool eight_bit_meta = true;
  int escape_delay_ms = 25;
};

class KeyDecoder {
 public:
  // `sequences` first (the terminal's own), then common_sequences(); the
  // first entry for a sequence wins.
  explicit KeyDecoder(DecoderOptions options, const std::vector<KeySequence>& sequences = {});

  // One byte that arrived at `now_ms`; finished events are appended.
  void feed(std::uint8_t byte, std::int64_t now_ms, std::vector<Event>& out);
  // No byte came until `now_ms`: what waited for more and has waited long
  // enough is decided.
  void idle(std::int64_t now_ms, std::vector<Event>& out);
  // When idle() next has something to decide, if anything waits.
  std::optional<std::int64_t> deadline() const;
  // Forgets what was half read (typed-ahead input is discarded).
  void clear();

 private:
  enum class Match { none, prefix, whole, whole_and_prefix };
  Match match(std::string_view buffer, std::size_t* length, int* key) const;
  void decode(bool timed_out, std::vector<Event>& out);
  // Each returns the bytes it took from the front of the buffer, or 0 to
  // wait for more.
  std::size_t take_plain(bool timed_out, std::vector<Event>& out);
  std::size_t take_escape(bool timed_out, std::vector<Event>& out);
  // nullopt: not a mouse report after all.
  std::optional<std::size_t> take_sgr_mouse(bool timed_out, std::vector<Event>& out);
  std::size_t take_x10_mouse(bool timed_out, std::vector<Event>& out);
  // A character typed (a code point, or a Latin-1 byte).
  void typed(char32_t cp, std::vector<Event>& out) const;
  void mouse_event(int button, bool release, int row, int col, std::vector<Event>& out);

  DecoderOptions options_;
  std::vector<KeySequence> sequences_;
  std::string buffer_;
  std::int64_t last_ms_ = 0;
  int x10_button_ = -1;  // the button an X10 release belongs to
};

// The events a whole input makes: each byte with the milliseconds since
// the one before it, and a pause at the end.
struct TimedByte {
  std::uint8_t byte;
  int gap_ms;
};
std::vector<Event> decode_all(const std::vector<TimedByte>& input, DecoderOptions options,
                              const std::vector<KeySequence>& sequences = {});

}  // namespace kit::term
