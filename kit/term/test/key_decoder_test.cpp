// SPDX-License-Identifier: MIT
#include "kit/term/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kit {
// Events print through kit::PrintTo (kit/event.h).
bool operator==(const Event& a, const Event& b) {
  // from_mouse takes part in the comparison, so a click and a typed key with the same code do not
  // pass for each other. A member of Event that is not named here makes no difference to the tests
  // below.
  return a.key == b.key && a.row == b.row && a.col == b.col && a.from_mouse == b.from_mouse;
}
}  // namespace kit

namespace kit::term {
namespace {

// Bytes sent together (no time between them).
std::vector<TimedByte> together(std::string_view bytes) {
  std::vector<TimedByte> out;
  // The cast gives bytes such as 0xC3 as 195 even where char is signed. The gap of 0 keeps an Esc
  // and the byte after it well within the escape delay.
  for (char c : bytes) out.push_back({static_cast<std::uint8_t>(c), 0});
  return out;
}

// Pieces sent `gap_ms` apart.
std::vector<TimedByte> apart(std::vector<std::string_view> pieces, int gap_ms) {
  std::vector<TimedByte> out;
  for (std::string_view p : pieces) {
    bool first = true;
    for (char c : p) {
      // Only the first byte of a piece carries the gap, and the very first byte of the input has
      // none, as nothing came before it. apart({"\x1b", "g"}, 80) gives {0x1B, 0} and {'g', 80}.
      out.push_back({static_cast<std::uint8_t>(c), first && !out.empty() ? gap_ms : 0});
      first = false;
    }
  }
  return out;
}

Event k(int code) { return Event::of_key(code); }

struct Case {
  // Becomes part of the test's name in googletest, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<TimedByte> input;
  std::vector<Event> events;
};

// Found by googletest through the namespace of Case, so it has to stay beside the type. Without it
// a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Decodes : public ::testing::TestWithParam<Case> {};

TEST_P(Decodes, ToTheseEvents) {
  // The defaults are part of what the table checks: UTF-8 input, mouse reports on, eight-bit Meta
  // on and an escape delay of 25 ms. A changed default shows up as failing rows.
  DecoderOptions o;
  // The end of the input settles what is still pending, as a long pause would: a last Esc becomes
  // the Esc key, while an unfinished "ESC [" or UTF-8 character yields nothing.
  EXPECT_EQ(decode_all(GetParam().input, o), GetParam().events);
}

// SGR reports count from 1, so "0;11;6m" is row 5, column 10. X10 reports add 32 to the button and
// 33 to the position counted from 0: in " +&" the space is button 0, '+' (43) column 10 and '&'
// (38) row 5. An X10 release is '#' (35 - 32 = 3) and does not say which button, so the press
// before it decides, and without one there is no click. Literals such as "\x1b" "7" are split
// because a hex escape takes in every hex digit that follows.
const Case kCases[] = {
    // Plain bytes.
    {"letter", together("a"), {k('a')}},
    {"return_and_newline", together("\r\n"), {k(key::enter), k(key::enter)}},
    {"delete_and_ctrl_h", together("\x7f\b"), {k(key::backspace), k(key::backspace)}},
    {"tab_and_ctrl_c", together("\t\x03"), {k(key::tab), k(3)}},
    {"nul_names_nothing", together(std::string_view("\0b", 2)), {k('b')}},
    {"utf8_letter_as_pc_byte", together("\xce\xb1\xc2\xa3"), {k(0xE0), k(0x9C)}},
    {"utf8_the_pc_cannot_show", together("\xe2\x82\xac" "x"), {k('x')}},
    {"stray_continuation_byte", together("\x80z"), {k('z')}},
    {"broken_utf8", together("\xc3z"), {k('z')}},
    {"utf8_cut_short", together("\xe2\x82"), {}},
    // Esc and Alt.
    {"lone_esc", together("\x1b"), {k(key::esc)}},
    {"alt_letter", together("\x1bg"), {k(key::alt('g'))}},
    {"alt_shift_letter", together("\x1bG"), {k(key::alt('g'))}},
    {"alt_digit", together("\x1b" "7"), {k(key::alt('7'))}},
    {"esc_then_letter_later", apart({"\x1b", "g"}, 80), {k(key::esc), k('g')}},
    {"esc_and_letter_just_apart", apart({"\x1b", "g"}, 24), {k(key::alt('g'))}},
    {"esc_and_letter_at_the_delay", apart({"\x1b", "g"}, 25), {k(key::esc), k('g')}},
    {"alt_punctuation_dropped", together("\x1b-b"), {k('b')}},
    {"alt_utf8_dropped", together("\x1b\xc3\xa9" "b"), {k('b')}},
    {"esc_esc", together("\x1b\x1b"), {k(key::esc), k(key::esc)}},
    // Meta as xterm sends it by default: the key with its eighth bit set,
    // in UTF-8 (U+00E4 for Meta+D). Only letters and digits.
    {"eight_bit_meta_letter", together("\xc3\xa4\xc3\x87\xc2\xb7"), {k(key::alt('d')), k(key::alt('g')), k(key::alt('7'))}},
    {"eight_bit_meta_punctuation_is_its_glyph", together("\xc2\xa3"), {k(0x9C)}},
    {"esc_then_return", together("\x1b\r"), {k(key::esc), k(key::enter)}},
    {"esc_then_arrow", together("\x1b\x1bOA"), {k(key::esc), k(key::up)}},
    {"alt_shift_o_alone", together("\x1bO"), {k(key::alt('o'))}},
    {"esc_bracket_alone", together("\x1b["), {}},
    // Sequences and their other forms.
    {"application_arrows", together("\x1bOA\x1bOB\x1bOC\x1bOD"),
     {k(key::up), k(key::down), k(key::right), k(key::left)}},
    {"normal_arrows", together("\x1b[A\x1b[B\x1b[C\x1b[D"), {k(key::up), k(key::down), k(key::right), k(key::left)}},
    {"home_end_forms", together("\x1bOH\x1b[H\x1b[1~\x1b[7~\x1bOF\x1b[F\x1b[4~\x1b[8~"),
     {k(key::home), k(key::home), k(key::home), k(key::home), k(key::end), k(key::end), k(key::end), k(key::end)}},
    {"paging_insert_delete", together("\x1b[5~\x1b[6~\x1b[2~\x1b[3~"),
     {k(key::page_up), k(key::page_down), k(key::insert), k(key::del)}},
    {"shift_tab", together("\x1b[Z"), {k(key::shift_tab)}},
    {"keypad_enter", together("\x1bOM"), {k(key::enter)}},
    {"f1_to_f4_forms", together("\x1bOP\x1b[11~\x1b[[A\x1bOQ\x1b[12~\x1b[[B"),
     {k(key::f1), k(key::f1), k(key::f1), k(key::f2), k(key::f2), k(key::f2)}},
    {"f9_and_f10_the_menu_key", together("\x1b[20~\x1b[21~"), {k(key::f9), k(key::alt_tap)}},
    {"ctrl_arrows_xterm", together("\x1b[1;5D\x1b[1;5C\x1b[1;5F"),
     {k(key::ctrl_left), k(key::ctrl_right), k(key::ctrl_end)}},
    {"ctrl_arrows_rxvt", together("\x1bOd\x1bOc\x1b[8^"), {k(key::ctrl_left), k(key::ctrl_right), k(key::ctrl_end)}},
    {"sequence_in_pieces", apart({"\x1b[", "1;", "5D"}, 10), {k(key::ctrl_left)}},
    {"sequence_cut_by_a_pause", apart({"\x1b[1", ";5Dx"}, 100), {k(';'), k('5'), k('D'), k('x')}},
    {"unknown_sequence_swallowed", together("\x1b[99~b"), {k('b')}},
    {"unknown_ss3_swallowed", together("\x1bOzb"), {k('b')}},
    {"unknown_sequence_ended_by_esc", together("\x1b[12\x1bOA"), {k(key::up)}},
    // Mouse reports (rows and columns from 0).
    {"sgr_left_release", together("\x1b[<0;11;6m"), {Event::left_click(5, 10)}},
    {"sgr_press_does_nothing", together("\x1b[<0;11;6Mz"), {k('z')}},
    {"sgr_right_release_is_esc", together("\x1b[<2;71;13m"), {Event::right_click(12, 70)}},
    {"sgr_shift_click_counts", together("\x1b[<4;2;3m"), {Event::left_click(2, 1)}},
    {"sgr_middle_and_motion_nothing", together("\x1b[<1;2;3m\x1b[<32;2;3M\x1b[<35;2;3M"), {}},
    {"sgr_wheel", together("\x1b[<64;5;4M\x1b[<65;5;4M"), {Event::wheel(-1, 3, 4), Event::wheel(1, 3, 4)}},
    {"sgr_in_pieces", apart({"\x1b[<0;1", "1;6", "m"}, 5), {Event::left_click(5, 10)}},
    {"sgr_with_a_field_too_many_swallowed", together("\x1b[<0;1;6;7mz"), {k('z')}},
    {"x10_press_then_release", together("\x1b[M +&\x1b[M#+&"), {Event::left_click(5, 10)}},
    {"x10_right_release", together("\x1b[M\"-.\x1b[M#-."), {Event::right_click(13, 12)}},
    {"x10_release_without_press", together("\x1b[M#+&z"), {k('z')}},
    {"x10_wheel", together("\x1b[M`!!\x1b[Ma!!"), {Event::wheel(-1, 0, 0), Event::wheel(1, 0, 0)}},
    {"x10_cut_short", together("\x1b[M +"), {}},
};

// Names each test after its row instead of its index, so that a filter or a failure keeps pointing
// to the same case when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Table, Decodes, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(KeyDecoder, TheTerminalsOwnSequencesComeFirst) {
  DecoderOptions o;
  // A terminal whose Home is ESC [ 1 ~ ... as F1 would be odd, but its
  // entry decides; a sequence of its own that the common table lacks works.
  const std::vector<KeySequence> own = {{"\x1b[1~", key::f1}, {"\x1b[200q", key::f2}, {"\x1b[201q", 0}};
  // The first sequence means Home in the common table (home_end_forms above) but F1 here, so the
  // given entry wins. The entry with code 0 is taken in whole and yields no event, which leaves
  // only the x.
  EXPECT_EQ(decode_all(together("\x1b[1~\x1b[200q\x1b[201qx"), o, own), (std::vector<Event>{k(key::f1), k(key::f2), k('x')}));
  // Entries that are no escape sequence are left out.
  const std::vector<KeySequence> plain = {{"\x7f", key::f1}, {"a", key::f2}};
  // Were these entries accepted, the bytes would come out as F1 and F2. They keep their plain
  // meaning, so a terminal's description cannot turn typed text into function keys.
  EXPECT_EQ(decode_all(together("\x7f" "a"), o, plain), (std::vector<Event>{k(key::backspace), k('a')}));
}

TEST(KeyDecoder, ALongerSequenceIsWaitedForAndTheShorterTakenOnTimeout) {
  DecoderOptions o;
  // The first entry is a prefix of the second, so after "ESC [ 1" the decoder cannot yet tell
  // which one is meant.
  const std::vector<KeySequence> own = {{"\x1b[1", key::f1}, {"\x1b[1;2Q", key::f2}};
  // No more bytes come, so the shorter entry is taken instead of being dropped as a sequence cut
  // short.
  EXPECT_EQ(decode_all(together("\x1b[1"), o, own), std::vector<Event>{k(key::f1)});
  EXPECT_EQ(decode_all(together("\x1b[1;2Q"), o, own), std::vector<Event>{k(key::f2)});
}

TEST(KeyDecoder, WithTheMouseOffReportsAreDroppedNotTyped) {
  DecoderOptions o;
  o.mouse = false;
  // The reports still have to be read to their end. An X10 report has three more bytes after "ESC
  // [ M", and if these were not consumed, " +&" would arrive as typed characters.
  EXPECT_EQ(decode_all(together("\x1b[<0;11;6m\x1b[M +&\x1b[M#+&z"), o), std::vector<Event>{k('z')});
}

TEST(KeyDecoder, OtherLocalesTakeTypedBytesAsLatin1) {
  DecoderOptions o;
  // Each byte is now a character of its own. With the eighth bit off, 0xE4 is 0x64 'd' and 0xE9 is
  // 0x69 'i', so both are Alt keys. 0xBF would give '?', which is neither letter nor digit, so it
  // stays a character and becomes PC byte 0xA8; 0xA9 has no PC byte and is dropped.
  o.utf8 = false;
  // Meta+D and Meta+I as 8-bit bytes; ¿ is on the PC, © is not.
  EXPECT_EQ(decode_all(together("\xe4\xe9\xbf\xa9"), o), (std::vector<Event>{k(key::alt('d')), k(key::alt('i')), k(0xA8)}));
  // Taken as typed letters when asked: é and Ä are on the PC.
  o.eight_bit_meta = false;
  EXPECT_EQ(decode_all(together("\xe9\xa9\xc4"), o), (std::vector<Event>{k(0x82), k(0x8E)}));
}

TEST(KeyDecoder, TheDeadlineSaysWhenALoneEscIsDecided) {
  DecoderOptions o;
  // Differs from the default of 25, so the test also shows that the option is used: Esc fed at
  // 1000 is due at 1040.
  o.escape_delay_ms = 40;
  KeyDecoder d(o);
  std::vector<Event> out;
  // With nothing half-read there is no deadline, so a caller may wait for input without a time
  // limit.
  EXPECT_FALSE(d.deadline());
  d.feed(0x1B, 1000, out);
  ASSERT_TRUE(d.deadline());
  EXPECT_EQ(*d.deadline(), 1040);
  // One millisecond early nothing is decided. The deadline itself counts as passed, which agrees
  // with the table, where a gap of 24 ms still makes Alt and one of 25 ms does not.
  d.idle(1039, out);
  EXPECT_TRUE(out.empty());
  d.idle(1040, out);
  EXPECT_EQ(out, std::vector<Event>{k(key::esc)});
  EXPECT_FALSE(d.deadline());
  // Clearing forgets a half-read sequence.
  out.clear();
  d.feed(0x1B, 2000, out);
  d.feed('[', 2000, out);
  // Without this the 'a' would be read as the last byte of "ESC [ a" and would not arrive as a
  // letter.
  d.clear();
  d.feed('a', 2001, out);
  EXPECT_EQ(out, std::vector<Event>{k('a')});
}

}  // namespace
}  // namespace kit::term
