// SPDX-License-Identifier: MIT
// The terminal backend's key decoder on arbitrary bytes and pauses. Input:
// an options byte, a split point, then pairs of (pause, byte).
// Invariants: no sanitizer report; every event is a key the kit knows,
// mouse events only with the mouse on and with a position on the screen;
// no more events than bytes; nothing is left undecided once the escape
// delay has passed; and, with the mouse off, a pause of the escape delay
// cuts the input in two that decode on their own.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kit/term/key_decoder.h"

namespace {

using kit::term::TimedByte;

bool known_key(int k) {
  return (k >= 0 && k <= 0xFF) || (k >= kit::key::up && k <= kit::key::wheel_down) ||
         (k >= kit::key::f1 && k < kit::key::f1 + 12) || kit::key::is_alt(k);
}

bool same(const std::vector<kit::Event>& a, const std::vector<kit::Event>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].key != b[i].key || a[i].row != b[i].row || a[i].col != b[i].col || a[i].from_mouse != b[i].from_mouse)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  kit::term::DecoderOptions options;
  options.utf8 = flags & 1;
  options.mouse = flags & 2;
  options.escape_delay_ms = 1 + (flags >> 2);
  const std::size_t split = in.byte();
  std::vector<TimedByte> input;
  while (!in.empty()) {
    const std::uint8_t pause = in.byte();
    // Mostly no pause, as bytes of one key arrive; sometimes a long one.
    const int gap = pause < 200 ? 0 : pause - 200;
    input.push_back({in.byte(), gap});
  }

  const std::vector<kit::Event> events = kit::term::decode_all(input, options);
  FUZZ_CHECK(events.size() <= input.size());
  for (const kit::Event& ev : events) {
    FUZZ_CHECK(known_key(ev.key));
    if (ev.from_mouse) {
      FUZZ_CHECK(options.mouse);
      FUZZ_CHECK(ev.row >= 0 && ev.col >= 0);
    } else {
      FUZZ_CHECK(ev.row == -1 && ev.col == -1);
      FUZZ_CHECK(ev.key != kit::key::mouse_left && ev.key != kit::key::wheel_up && ev.key != kit::key::wheel_down);
    }
  }

  kit::term::KeyDecoder decoder(options);
  std::vector<kit::Event> out;
  std::int64_t now = 0;
  for (const TimedByte& t : input) {
    now += t.gap_ms;
    decoder.feed(t.byte, now, out);
    if (const auto d = decoder.deadline()) FUZZ_CHECK(*d == now + options.escape_delay_ms);
  }
  decoder.idle(now + options.escape_delay_ms, out);
  FUZZ_CHECK(!decoder.deadline());
  FUZZ_CHECK(same(out, events));

  if (!options.mouse && split < input.size()) {
    std::vector<TimedByte> first(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<TimedByte> second(input.begin() + static_cast<std::ptrdiff_t>(split), input.end());
    std::vector<TimedByte> joined = input;
    joined[split].gap_ms = std::max(joined[split].gap_ms, options.escape_delay_ms);
    if (!second.empty()) second[0].gap_ms = 0;
    std::vector<kit::Event> parts = kit::term::decode_all(first, options);
    const std::vector<kit::Event> rest = kit::term::decode_all(second, options);
    parts.insert(parts.end(), rest.begin(), rest.end());
    FUZZ_CHECK(same(parts, kit::term::decode_all(joined, options)));
  }
  return 0;
}
