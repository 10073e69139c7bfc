// SPDX-License-Identifier: MIT
// The terminal backend's glyph map on any code page 437 bytes. Input: the
// bytes. Invariants: no byte is drawn as a control character; printable
// ASCII stays itself; the alternate set is asked only for characters it
// has; in a Unicode locale every byte is its PC glyph.
#include <cstdint>
#include <cstring>

#include "cp437/cp437.h"
#include "fuzz/fuzz_support.h"
#include "kit/term/glyph_map.h"

namespace {

using kit::term::Glyph;

constexpr const char* kAlternateLetters = "xqlkmjtuwvnah0-.+,`~fgzy{}";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t ch = data[i];
    const Glyph narrow = kit::term::glyph_for(ch, false);
    switch (narrow.kind) {
      case Glyph::Kind::ascii: FUZZ_CHECK(narrow.code >= 0x20 && narrow.code < 0x7F); break;
      case Glyph::Kind::alternate:
        FUZZ_CHECK(narrow.code != 0 && narrow.code < 0x80 &&
                   std::strchr(kAlternateLetters, static_cast<int>(narrow.code)) != nullptr);
        break;
      case Glyph::Kind::unicode: FUZZ_CHECK(false); break;
    }
    if (ch >= 0x20 && ch < 0x7F) FUZZ_CHECK(narrow == (Glyph{Glyph::Kind::ascii, ch}));
    const Glyph wide = kit::term::glyph_for(ch, true);
    FUZZ_CHECK(wide.kind == Glyph::Kind::unicode && wide.code == cp437::to_unicode(ch));
    FUZZ_CHECK(wide.code >= 0x20 && wide.code != 0x7F && !(wide.code >= 0x80 && wide.code < 0xA0));
  }
  return 0;
}
