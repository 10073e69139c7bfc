// SPDX-License-Identifier: MIT
// The media file (MEDIA.CFG) read from arbitrary bytes, and its disks found
// in a small catalogue. Input: the file's text.
// Invariants: an error names a line of the text ("line N: ", N at most the
// number of lines); lines read come in rising line order, each with a disk
// and a medium, a path= absolute without a trailing slash, a UUID in lower
// case, no medium twice; written back out quoted and read again they are
// the same lines; a disk found is a marked group of the catalogue, none
// twice.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <variant>

#include "mount/media/media_file.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}
#define CHECK(cond) \
  do {              \
    if (!(cond)) broken(#cond); \
  } while (0)

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string written(const media::MediaLine& l) {
  const std::string kind = l.medium.kind == media::Medium::Kind::label ? "label="
                         : l.medium.kind == media::Medium::Kind::uuid  ? "uuid="
                                                                       : "path=";
  std::string out = quoted(l.disk) + " " + kind + quoted(l.medium.value) + " " +
                    (l.drive.none() ? std::string("-") : l.drive.text());
  if (l.device) out += " " + std::to_string(*l.device);
  return out + "\n";
}

const catalogue::Catalogue& small_catalogue() {
  static const catalogue::Catalogue cat = [] {
    catalogue::Catalogue c;
    const char* names[] = {"Alpha", "Beta", "Games CD", "alpha", "Caf\x82"};
    std::uint16_t n = 0;
    for (const char* name : names) {
      ++n;
      catalogue::DiskRecord d;
      d.set_group_number(n);
      c.entries.push_back({catalogue::GroupEntry(static_cast<std::uint16_t>(n % 2), n, name), d});
    }
    return c;
  }();
  return cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t line_count = 1;
  for (char c : text) line_count += c == '\n';
  const auto parsed = media::parse_media_file(text);
  if (const auto* e = std::get_if<media::MediaError>(&parsed)) {
    CHECK(e->message.rfind("line ", 0) == 0);
    const std::size_t n = std::strtoul(e->message.c_str() + 5, nullptr, 10);
    CHECK(n >= 1 && n <= line_count);
    CHECK(e->message.find(": ") != std::string::npos);
    return 0;
  }
  const auto& lines = std::get<std::vector<media::MediaLine>>(parsed);
  std::set<std::string> media;
  std::size_t last = 0;
  std::string again;
  for (const media::MediaLine& l : lines) {
    CHECK(l.line > last && l.line <= line_count);
    last = l.line;
    CHECK(!l.disk.empty() && !l.medium.value.empty());
    if (l.medium.kind == media::Medium::Kind::path) {
      CHECK(l.medium.value[0] == '/');
      CHECK(l.medium.value == "/" || l.medium.value.back() != '/');
    }
    if (l.medium.kind == media::Medium::Kind::uuid)
      for (char c : l.medium.value) CHECK(!(c >= 'A' && c <= 'Z'));
    CHECK(media.insert(l.medium.text()).second);
    again += written(l);
  }
  const auto reread = media::parse_media_file(again);
  CHECK(std::holds_alternative<std::vector<media::MediaLine>>(reread));
  const auto& second = std::get<std::vector<media::MediaLine>>(reread);
  CHECK(second.size() == lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CHECK(second[i].line == i + 1);
    CHECK(second[i].disk == lines[i].disk && second[i].medium == lines[i].medium);
    CHECK(second[i].drive == lines[i].drive && second[i].device == lines[i].device);
  }

  const catalogue::Catalogue& cat = small_catalogue();
  const auto found = media::find_media_disks(cat, lines);
  if (const auto* e = std::get_if<media::MediaError>(&found)) {
    CHECK(e->message.rfind("line ", 0) == 0);
    return 0;
  }
  std::set<std::size_t> disks;
  for (const media::MediaDisk& d : std::get<std::vector<media::MediaDisk>>(found)) {
    CHECK(d.index < cat.group_count() && cat.entries[d.index].group.disk_tag != 0);
    CHECK(disks.insert(d.index).second);
  }
  return 0;
}
