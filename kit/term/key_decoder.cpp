// SPDX-License-Identifier: MIT
#include "kit/term/key_decoder.h"

#include <cstdlib>

#include "cp437/cp437.h"

namespace kit::term {
namespace {

// Collects terminal bytes in a buffer and cuts keys, mouse reports and typed characters off its
// front. feed() and idle() both end in decode(), which hands the front to take_escape() or
// take_plain() by its first byte and removes as many bytes as they report. A result of 0 means the
// bytes so far are ambiguous, and they stay until another byte comes or the escape delay has
// passed. After the delay the same code runs with `timed_out` set, which forces a decision and
// empties the buffer. Times come from the caller, so one clock must serve every call.
constexpr std::uint8_t kEsc = 0x1B;

// ASCII only and independent of the locale, so a byte above 0x7F never passes.
bool is_alnum(std::uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

// Bytes of the UTF-8 character that starts with `lead`, 0 when it cannot
// start one.
std::size_t utf8_length(std::uint8_t lead) {
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would go past U+10FFFF.
  // Continuation bytes get 0 as well.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code page 437 byte above 0x7F that shows as `cp`, or -1.
int cp437_byte_of(char32_t cp) {
  // Any result below 0x80 becomes -1, so a typed character cannot come out as a control or ASCII
  // code.
  const int b = cp437::from_unicode(cp);
  return b >= 0x80 ? b : -1;
}

}  // namespace

// Built on the first call and kept, so the reference stays valid. Entries such as key::f1 + 2 for
// F3 rely on consecutive function key codes.
const std::vector<KeySequence>& common_sequences() {
  static const std::vector<KeySequence> table = {
      // Ctrl+Left/Right/End as xterm, rxvt and others send them.
      {"\033[1;5D", key::ctrl_left},  {"\033O5D", key::ctrl_left},   {"\033Od", key::ctrl_left},
      {"\033[5D", key::ctrl_left},    {"\033[1;5C", key::ctrl_right}, {"\033O5C", key::ctrl_right},
      {"\033Oc", key::ctrl_right},    {"\033[5C", key::ctrl_right},   {"\033[1;5F", key::ctrl_end},
      {"\033O5F", key::ctrl_end},     {"\033[8^", key::ctrl_end},     {"\033[4;5~", key::ctrl_end},
      {"\033[1~", key::home},         {"\033[H", key::home},          {"\033OH", key::home},
      {"\033[7~", key::home},         {"\033[4~", key::end},          {"\033[F", key::end},
      {"\033OF", key::end},           {"\033[8~", key::end},          {"\033[5~", key::page_up},
      {"\033[6~", key::page_down},    {"\033[2~", key::insert},       {"\033[3~", key::del},
      {"\033[Z", key::shift_tab},     {"\033OM", key::enter},         {"\033[A", key::up},
      {"\033[B", key::down},          {"\033[C", key::right},         {"\033[D", key::left},
      {"\033OA", key::up},            {"\033OB", key::down},          {"\033OC", key::right},
      {"\033OD", key::left},          {"\033OP", key::f1},            {"\033OQ", key::f2},
      {"\033OR", key::f1 + 2},        {"\033OS", key::f1 + 3},        {"\033[11~", key::f1},
      {"\033[12~", key::f2},          {"\033[13~", key::f1 + 2},      {"\033[14~", key::f1 + 3},
      {"\033[[A", key::f1},           {"\033[[B", key::f2},           {"\033[[C", key::f1 + 2},
      {"\033[[D", key::f1 + 3},       {"\033[[E", key::f1 + 4},       {"\033[15~", key::f1 + 4},
      {"\033[17~", key::f1 + 5},      {"\033[18~", key::f1 + 6},      {"\033[19~", key::f1 + 7},
      {"\033[20~", key::f9},          {"\033[21~", key::alt_tap},     {"\033[23~", key::f1 + 10},
      {"\033[24~", key::f1 + 11},
  };
  return table;
}

KeyDecoder::KeyDecoder(DecoderOptions options, const std::vector<KeySequence>& sequences) : options_(options) {
  auto add = [this](const KeySequence& s) {
    // match() only sees buffers that start with Esc and hold a second byte, and a sequence of Esc
    // alone would compete with the Esc key.
    if (s.bytes.size() < 2 || static_cast<std::uint8_t>(s.bytes[0]) != kEsc) return;
    for (const KeySequence& have : sequences_)
      if (have.bytes == s.bytes) return;
    sequences_.push_back(s);
  };
  for (const KeySequence& s : sequences) add(s);
  for (const KeySequence& s : common_sequences()) add(s);
}

void KeyDecoder::feed(std::uint8_t byte, std::int64_t now_ms, std::vector<Event>& out) {
  // A byte that comes too late must not join what waits, even if idle() was not called in between.
  // With a delay of 25, Esc at 100 and 'a' at 110 give Alt+a, but 'a' at 125 gives Esc and then a
  // plain 'a'.
  if (!buffer_.empty() && now_ms - last_ms_ >= options_.escape_delay_ms) decode(true, out);
  buffer_.push_back(static_cast<char>(byte));
  // The delay counts from the latest byte, so each byte of a slow sequence renews it.
  last_ms_ = now_ms;
  decode(false, out);
}

void KeyDecoder::idle(std::int64_t now_ms, std::vector<Event>& out) {
  if (!buffer_.empty() && now_ms - last_ms_ >= options_.escape_delay_ms) decode(true, out);
}

// The first moment at which the test in idle() holds, so a caller that sleeps until then gets its
// decision at once.
std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (buffer_.empty()) return std::nullopt;
  return last_ms_ + options_.escape_delay_ms;
}

void KeyDecoder::clear() {
  buffer_.clear();
  // Otherwise a release read later would complete a click whose press was discarded.
  x10_button_ = -1;
}

// Finds the longest known sequence at the front of the buffer and whether a still longer one could
// be under way. `length` and `key` are written only when a whole one is found.
KeyDecoder::Match KeyDecoder::match(std::string_view buffer, std::size_t* length, int* key) const {
  bool prefix = false, whole = false;
  for (const KeySequence& s : sequences_) {
    const std::string_view seq = s.bytes;
    if (seq.size() <= buffer.size()) {
      if (buffer.substr(0, seq.size()) == seq && (!whole || seq.size() > *length)) {
        whole = true;
        *length = seq.size();
        *key = s.key;
      }
    } else if (seq.substr(0, buffer.size()) == buffer) {
      prefix = true;
    }
  }
  if (whole) return prefix ? Match::whole_and_prefix : Match::whole;
  return prefix ? Match::prefix : Match::none;
}

void KeyDecoder::decode(bool timed_out, std::vector<Event>& out) {
  while (!buffer_.empty()) {
    std::size_t taken = static_cast<std::uint8_t>(buffer_[0]) == kEsc ? take_escape(timed_out, out)
                                                                       : take_plain(timed_out, out);
    if (taken == 0) {
      // With `timed_out` set at least one byte goes per round, so the loop ends with an empty
      // buffer.
      if (!timed_out) return;
      taken = 1;  // nothing more will come for it
    }
    // Bytes are removed only after the handler has returned, because take_escape() and
    // take_sgr_mouse() read buffer_ through views that an erase would spoil.
    buffer_.erase(0, std::min(taken, buffer_.size()));
  }
}

std::size_t KeyDecoder::take_plain(bool timed_out, std::vector<Event>& out) {
  const auto c = static_cast<std::uint8_t>(buffer_[0]);
  if (c == '\r' || c == '\n') {
    out.push_back(Event::of_key(key::enter));
  } else if (c == 0x7F || c == 0x08) {
    out.push_back(Event::of_key(key::backspace));
  } else if (c == 0) {
    // Ctrl+Space names nothing.
  } else if (c < 0x80) {
    // Other control bytes pass as their own code: Ctrl+L arrives as 12, which the terminal's
    // take_input() looks for.
    out.push_back(Event::of_key(c));
  } else if (!options_.utf8) {
    typed(c, out);
  } else {
    const std::size_t len = utf8_length(c);
    if (len == 0) return 1;
    // Keeps the payload bits of the lead byte. For C3 A9 the length is 2, the mask 0x1F leaves 3,
    // and 3 << 6 | 0x29 gives U+00E9.
    char32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) {
      if (i >= buffer_.size()) return timed_out ? buffer_.size() : 0;
      const auto cont = static_cast<std::uint8_t>(buffer_[i]);
      // Only the lead is dropped, so the byte that broke the character is still read for itself:
      // C3 'a' types 'a'.
      if ((cont & 0xC0) != 0x80) return 1;
      cp = (cp << 6) | (cont & 0x3F);
    }
    typed(cp, out);
    return len;
  }
  return 1;
}

std::size_t KeyDecoder::take_escape(bool timed_out, std::vector<Event>& out) {
  const std::string_view buf = buffer_;
  if (buf.size() == 1) {
    if (!timed_out) return 0;
    out.push_back(Event::of_key(key::esc));
    return 1;
  }
  if (buf.size() >= 3 && buf[1] == '[' && buf[2] == '<') {
    if (const auto n = take_sgr_mouse(timed_out, out)) return *n;
  }
  // Taken by length before any matching, since the three bytes that follow can have values that
  // look like the end of a sequence.
  if (buf.size() >= 3 && buf[1] == '[' && buf[2] == 'M') return take_x10_mouse(timed_out, out);

  std::size_t length = 0;
  int named = 0;
  const Match m = match(buf, &length, &named);
  // Esc O could still become Esc O P (F1), so it waits. After the delay it falls through to the
  // Alt case below.
  if ((m == Match::prefix || m == Match::whole_and_prefix) && !timed_out) return 0;
  if (m == Match::whole || m == Match::whole_and_prefix) {
    // An entry with key 0 swallows its sequence without an event.
    if (named != 0) out.push_back(Event::of_key(named));
    return length;
  }

  const auto b = static_cast<std::uint8_t>(buf[1]);
  if (b == '[') {
    // A sequence nobody taught us: swallowed whole so that its tail does
    // not arrive as typing. A control byte ends it early.
    for (std::size_t i = 2; i < buf.size(); ++i) {
      const auto t = static_cast<std::uint8_t>(buf[i]);
      if (t < 0x20) return i;
      // A byte from 0x40 to 0x7E ends the sequence: Esc [ 9 9 z is taken as five bytes.
      if (t >= 0x40 && t <= 0x7E) return i + 1;
    }
    return timed_out ? buf.size() : 0;
  }
  if (b == 'O') {
    if (buf.size() >= 3 && static_cast<std::uint8_t>(buf[2]) >= 0x20) return 3;
    if (buf.size() < 3 && !timed_out) return 0;
    out.push_back(Event::of_key(key::alt('o')));  // Alt+Shift+O alone
    return 2;
  }
  if (is_alnum(b)) {
    out.push_back(Event::of_key(key::alt(static_cast<char>(b))));
    return 2;
  }
  if (b == kEsc || b < 0x20 || b == 0x7F) {
    // Esc, then a key of its own.
    out.push_back(Event::of_key(key::esc));
    // Only the Esc is taken, so Esc Esc [ A gives Esc and then Up.
    return 1;
  }
  // Alt with any other character has no meaning here; dropping it keeps a
  // slip of the finger from acting as Esc.
  if (b < 0x80 || !options_.utf8) return 2;
  const std::size_t len = utf8_length(b);
  if (len == 0) return 2;
  if (buf.size() < 1 + len) return timed_out ? buf.size() : 0;
  // Takes the whole character along with the Esc, or its continuation bytes would be left behind
  // in the buffer.
  return 1 + len;
}

void KeyDecoder::typed(char32_t cp, std::vector<Event>& out) const {
  // U+00E1 without its eighth bit is 'a', so it means Alt+a. U+00FC would leave '|', which is no
  // letter or digit, and goes on as a character.
  if (options_.eight_bit_meta && cp >= 0x80 && cp <= 0xFF && is_alnum(static_cast<std::uint8_t>(cp & 0x7F))) {
    out.push_back(Event::of_key(key::alt(static_cast<char>(cp & 0x7F))));
    return;
  }
  // Typed characters come back as their code page 437 byte; those the PC
  // cannot show are dropped.
  if (const int b = cp437_byte_of(cp); b >= 0) out.push_back(Event::of_key(b));
}

std::optional<std::size_t> KeyDecoder::take_sgr_mouse(bool timed_out, std::vector<Event>& out) {
  // ESC [ < button ; column ; row, then M for a press or m for a release.
  const std::string_view buf = buffer_;
  int values[3] = {0, 0, 0};
  int field = 0, digits = 0;
  for (std::size_t i = 3; i < buf.size(); ++i) {
    const char c = buf[i];
    if (c >= '0' && c <= '9') {
      // Five digits at most keep each value within an int.
      if (++digits > 5) return std::nullopt;
      values[field] = values[field] * 10 + (c - '0');
    } else if (c == ';' && digits > 0 && field < 2) {
      ++field;
      digits = 0;
    } else if ((c == 'M' || c == 'm') && digits > 0 && field == 2) {
      // The report counts from 1 and names the column first: Esc [ < 0 ; 10 ; 5 m is a left
      // release at row 4, column 9.
      mouse_event(values[0], c == 'm', values[2] - 1, values[1] - 1, out);
      return i + 1;
    } else {
      return std::nullopt;  // not a report: an unknown sequence
    }
  }
  return timed_out ? buf.size() : 0;
}

std::size_t KeyDecoder::take_x10_mouse(bool timed_out, std::vector<Event>& out) {
  // ESC [ M and three bytes: 32 + button, 33 + column, 33 + row.
  if (buffer_.size() < 6) return timed_out ? buffer_.size() : 0;
  const int cb = static_cast<std::uint8_t>(buffer_[3]) - 32;
  const int col = static_cast<std::uint8_t>(buffer_[4]) - 33;
  const int row = static_cast<std::uint8_t>(buffer_[5]) - 33;
  if (cb >= 0) {
    // Low bits of 3 without the wheel bit mean a release.
    if ((cb & 64) == 0 && (cb & 3) == 3) {
      // A release names no button: it is the one pressed last.
      if (x10_button_ >= 0) mouse_event(x10_button_, true, row, col, out);
      x10_button_ = -1;
    } else {
      // Wheel turns and motion must not replace the remembered button, or the next release would
      // be credited to them.
      if ((cb & (64 | 32)) == 0) x10_button_ = cb & 3;
      mouse_event(cb, false, row, col, out);
    }
  }
  return 6;
}

void KeyDecoder::mouse_event(int button, bool release, int row, int col, std::vector<Event>& out) {
  if (!options_.mouse || row < 0 || col < 0) return;
  if (button & 32) return;  // motion
  if (button & 64) {
    // Bit 2 marks the sideways wheel, which has no event. 64 then gives -1 and 65 gives 1.
    if (release || (button & 2)) return;
    out.push_back(Event::wheel((button & 1) ? 1 : -1, row, col));
    return;
  }
  if (!release) return;  // a press does nothing by itself
  // Modifier bits are ignored, so Ctrl with a click is still a click. The middle button, 1, makes
  // no event.
  if ((button & 3) == 0) out.push_back(Event::left_click(row, col));
  if ((button & 3) == 2) out.push_back(Event::right_click(row, col));
}

std::vector<Event> decode_all(const std::vector<TimedByte>& input, DecoderOptions options,
                              const std::vector<KeySequence>& sequences) {
  KeyDecoder decoder(options, sequences);
  std::vector<Event> out;
  std::int64_t now = 0;
  for (const TimedByte& t : input) {
    now += t.gap_ms;
    decoder.feed(t.byte, now, out);
  }
  // Exactly one delay after the last byte is enough for idle() to decide, so a trailing Esc still
  // comes out.
  decoder.idle(now + options.escape_delay_ms, out);
  return out;
}

}  // namespace kit::term
