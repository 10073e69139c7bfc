// SPDX-License-Identifier: MIT
// How records and results read in a failed test.
#include <ostream>
#include <string_view>
#include <utility>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "bbs/status.h"

namespace bbs {

namespace {

// Writes records, views and statuses as text for GoogleTest, which finds the PrintTo overloads and
// shows their output when an assertion fails. The record overloads hand their value, a type name
// and the raw bytes to a shared template. That template writes the decoded fields and then a hex
// dump of the same bytes, so a difference outside the decoded fields shows too.
const char hex[] = "0123456789ABCDEF";

// High nibble first: 0x3F gives hex[3] and hex[15], "3F". The table leaves the stream's number
// base alone, so numbers written afterwards stay decimal.
void put_hex(std::ostream& os, std::uint8_t b) { os << hex[b >> 4] << hex[b & 0xF]; }

void put_flags(std::ostream& os, const FlagBytes& f) {
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i) os << ' ';
    put_hex(os, f[i]);
  }
}

void put_text(std::ostream& os, std::string_view text) {
  os << '"';
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // The quote and the backslash are escaped as well, so the closing quote and each \x sequence
    // can be told from the text itself.
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      os << c;
    } else {
      os << "\\x";
      put_hex(os, b);
    }
  }
  os << '"';
}

}  // namespace

void print_record_bytes(std::span<const std::uint8_t> bytes, std::ostream* os) {
  // Sixteen bytes a row under a decimal offset: a 153-byte group ends with a row at 144 that holds
  // 9 bytes.
  for (std::size_t off = 0; off < bytes.size(); off += 16) {
    *os << "\n  " << (off < 100 ? off < 10 ? "  " : " " : "") << off << ":";
    for (std::size_t i = off; i < off + 16 && i < bytes.size(); ++i) {
      *os << ' ';
      put_hex(*os, bytes[i]);
    }
  }
}

namespace {

template <class Self>
void print_group(const GroupFields<Self>& g, const char* kind, std::span<const std::uint8_t> bytes, std::ostream* os) {
  *os << kind << "{name ";
  put_text(*os, g.name_text());
  *os << " (length " << unsigned{g.name_length()} << "), security " << g.security() << ", flags ";
  put_flags(*os, g.flags());
  *os << ", aux ";
  put_flags(*os, g.aux_flags());
  *os << "}";
  print_record_bytes(bytes, os);
}

template <class Self>
void print_area(const AreaFields<Self>& a, const char* kind, std::span<const std::uint8_t> bytes, std::ostream* os) {
  *os << kind << "{name ";
  put_text(*os, a.name_text());
  *os << " (length " << unsigned{a.name_length()} << "), drive ";
  put_hex(*os, a.drive());
  const auto g = a.groups();
  *os << ", device " << unsigned{a.device()} << ", group " << g[0] << ", alt " << g[1] << ' ' << g[2] << ' '
      << g[3];
  // Access::group is left out because AreaLayout::block throws for it.
  for (const auto& [access, name] : {std::pair{Access::download, "download"}, std::pair{Access::list, "list"},
                                     std::pair{Access::upload, "upload"}}) {
    *os << ", " << name << ' ' << a.security(access) << " [";
    put_flags(*os, a.flags(access));
    *os << " / ";
    put_flags(*os, a.aux_flags(access));
    *os << ']';
  }
  *os << "}";
  print_record_bytes(bytes, os);
}

}  // namespace

void PrintTo(const GroupRecord& g, std::ostream* os) { print_group(g, "GroupRecord", g.bytes(), os); }
// The view supplies only a pointer here, so the length comes from its type.
void PrintTo(const GroupView& g, std::ostream* os) { print_group(g, "GroupView", {g.data(), GroupView::size}, os); }
void PrintTo(const AreaRecord& a, std::ostream* os) { print_area(a, "AreaRecord", a.bytes(), os); }
void PrintTo(const AreaView& a, std::ostream* os) { print_area(a, "AreaView", {a.data(), AreaView::size}, os); }

void PrintTo(const Status& s, std::ostream* os) {
  if (s.failed())
    *os << "failed: " << s.failure().message();
  else
    *os << "ok";
}

}  // namespace bbs
