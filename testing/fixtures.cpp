// SPDX-License-Identifier: MIT
#include "testing/fixtures.h"

namespace testing_support {

namespace {
template <class Rec>
void fill_pattern(Rec& rec, std::uint8_t seed) {
  // Neighbouring bytes differ by 7 and wrap at 256: seed 0x40 gives 0x40, 0x47, 0x4E and so on.
  for (std::size_t i = 0; i < Rec::size; ++i)
    rec.bytes()[i] = static_cast<std::uint8_t>(seed + i * 7);
}
}  // namespace

bbs::GroupRecord make_group(const std::string& name, std::uint16_t security, bbs::FlagBytes flags,
                            bbs::FlagBytes aux, std::uint8_t seed) {
  bbs::GroupRecord g;
  // The pattern has to go in first; the setters then replace only their own fields.
  fill_pattern(g, seed);
  g.set_name(name);
  g.set_security(security);
  g.set_flags(flags);
  g.set_aux_flags(aux);
  return g;
}

bbs::GroupRecord empty_group(std::uint8_t seed) {
  bbs::GroupRecord g;
  fill_pattern(g, seed);
  // Only the length is cleared. The characters keep the pattern, so code that ignores the length
  // reads rubbish instead of blanks.
  g.set_name_length(0);
  return g;
}

bbs::AreaRecord make_area(const AreaShape& shape) {
  bbs::AreaRecord a;
  // Bytes that no setter below touches keep the pattern, security and flags included.
  fill_pattern(a, shape.seed);
  a.set_name(shape.name);
  a.set_path(shape.path);
  a.set_group(shape.group);
  for (int i = 0; i < 3; ++i) a.set_alt_group(i, shape.alt[i]);
  return a;
}

}  // namespace testing_support
