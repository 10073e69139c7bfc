// SPDX-License-Identifier: MIT
#include "mount/media/media_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <map>

#include "bbs/file_io.h"
#include "bbs/paths.h"
#include "cp437/cp437.h"
#include "mount/mount.h"

namespace media {

namespace {

// Past this a media file is no media file (a disk image named MEDIA.CFG).
constexpr std::uint64_t largest_file = 1 << 20;

std::string at_line(std::size_t n, const std::string& what) { return "line " + std::to_string(n) + ": " + what; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string s) {
  for (char& c : s) c = lower(c);
  return s;
}

// The fields of one line, quotes taken off; an error text when it is wrong.
std::variant<std::vector<std::string>, std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size() || line[i] == '#') return fields;
    std::string field;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
      const char c = line[i++];
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string("a control character in the line");
      if (c != '"') {
        field.push_back(c);
        continue;
      }
      for (;;) {
        if (i == line.size()) return std::string("a quote is not closed");
        char q = line[i++];
        if (q == '"') break;
        if (q == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) q = line[i++];
        if (static_cast<unsigned char>(q) < 0x20 || q == 0x7F) return std::string("a control character in the line");
        field.push_back(q);
      }
    }
    fields.push_back(std::move(field));
  }
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::variant<Medium, std::string> medium_of(const std::string& field) {
  const auto eq = field.find('=');
  const std::string kind = lowered(field.substr(0, eq));
  if (eq == std::string::npos || (kind != "label" && kind != "uuid" && kind != "path"))
    return "medium " + quoted(field) + " is not label=, uuid= or path=";
  Medium m;
  m.kind = kind == "label" ? Medium::Kind::label : kind == "uuid" ? Medium::Kind::uuid : Medium::Kind::path;
  m.value = field.substr(eq + 1);
  if (m.value.empty()) return kind + "= names nothing";
  if (m.kind == Medium::Kind::path) {
    if (m.value[0] != '/') return "path= takes an absolute path, not " + quoted(m.value);
    while (m.value.size() > 1 && m.value.back() == '/') m.value.pop_back();
  }
  if (m.kind == Medium::Kind::uuid) m.value = lowered(m.value);
  return m;
}

// The name in code page 437, as the group names are: a UTF-8 name is taken
// back to its bytes; anything else is taken as bytes already.
std::string cp437_name(const std::string& s) { return cp437::from_utf8(s).value_or(s); }

bool same_blind(const std::string& a, const std::string& b) { return lowered(a) == lowered(b); }

std::optional<unsigned> number_of(const std::string& s, unsigned max) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

}  // namespace

std::string Medium::text() const {
  const char* kind_text = kind == Kind::label ? "label=" : kind == Kind::uuid ? "uuid=" : "path=";
  return kind_text + value;
}

std::variant<std::vector<MediaLine>, MediaError> parse_media_file(std::string_view text) {
  std::vector<MediaLine> lines;
  std::map<std::string, std::size_t> media_seen;  // medium text (label, uuid, path) -> its line
  std::size_t n = 0;
  while (!text.empty()) {
    ++n;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) return MediaError{at_line(n, "a NUL byte in the line")};
    auto parsed = fields_of(line);
    if (const std::string* e = std::get_if<std::string>(&parsed)) return MediaError{at_line(n, *e)};
    const auto& fields = std::get<std::vector<std::string>>(parsed);
    if (fields.empty()) continue;
    if (fields[0].empty()) return MediaError{at_line(n, "the disk is empty")};
    if (fields.size() < 2) return MediaError{at_line(n, "no medium after the disk")};
    if (fields.size() < 3) return MediaError{at_line(n, "no drive after the medium (a letter, or - for none)")};
    if (fields.size() > 4) return MediaError{at_line(n, "unexpected field " + quoted(fields[4]) + " after the device")};
    MediaLine ml;
    ml.line = n;
    ml.disk = fields[0];
    auto medium = medium_of(fields[1]);
    if (const std::string* e = std::get_if<std::string>(&medium)) return MediaError{at_line(n, *e)};
    ml.medium = std::get<Medium>(medium);
    if (fields[2] != "-") {
      const auto d = catalogue::Drive::parse(fields[2]);
      if (!d || d->none())
        return MediaError{at_line(n, "drive " + quoted(fields[2]) + " is not one letter (or - for none)")};
      ml.drive = *d;
    }
    if (fields.size() == 4) {
      const auto v = number_of(fields[3], 255);
      if (!v) return MediaError{at_line(n, "device " + quoted(fields[3]) + " is not a number from 0 to 255")};
      ml.device = static_cast<std::uint8_t>(*v);
    }
    const auto [seen, fresh] = media_seen.emplace(ml.medium.text(), n);
    if (!fresh)
      return MediaError{at_line(n, "medium " + ml.medium.text() + " given twice (line " +
                                       std::to_string(seen->second) + ")")};
    lines.push_back(std::move(ml));
  }
  return lines;
}

std::variant<std::vector<MediaDisk>, MediaError> find_media_disks(const catalogue::Catalogue& cat,
                                                                  const std::vector<MediaLine>& lines) {
  std::vector<MediaDisk> out;
  std::map<std::size_t, std::size_t> line_of_disk;
  for (const MediaLine& ml : lines) {
    std::vector<std::size_t> found;
    const auto number = number_of(ml.disk, 65535);
    if (number) {
      for (std::size_t i = 0; i < cat.group_count(); ++i)
        if (cat.entries[i].group.group_number == *number) found.push_back(i);
      if (found.empty()) return MediaError{at_line(ml.line, "no group " + ml.disk)};
    } else {
      const std::string key = mount::unmarked_name(cp437_name(ml.disk));
      for (std::size_t i = 0; i < cat.group_count(); ++i)
        if (same_blind(mount::unmarked_name(cat.entries[i].group.name), key)) found.push_back(i);
      if (found.empty()) return MediaError{at_line(ml.line, "no group named " + quoted(ml.disk))};
      if (found.size() > 1) {
        std::string numbers;
        for (std::size_t i : found) numbers += (numbers.empty() ? "" : ", ") + std::to_string(cat.entries[i].group.group_number);
        return MediaError{at_line(ml.line, quoted(ml.disk) + " names several groups (" + numbers +
                                               "): give the group number")};
      }
    }
    const std::size_t i = found.front();
    const std::string group = "group " + std::to_string(cat.entries[i].group.group_number);
    if (cat.entries[i].group.disk_tag == 0)
      return MediaError{at_line(ml.line, group + " \"" + mount::unmarked_name(cat.entries[i].group.name) + "\" is not a disk")};
    const auto [seen, fresh] = line_of_disk.emplace(i, ml.line);
    if (!fresh)
      return MediaError{at_line(ml.line, group + " given twice (line " + std::to_string(seen->second) + ")")};
    out.push_back(MediaDisk{ml, i});
  }
  return out;
}

std::optional<std::string> media_file_path(const std::string& start_dir) {
  const std::string path = bbs::resolve_in_dir(start_dir, std::string(media_file_name));
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return std::nullopt;
  return path;
}

std::variant<std::vector<MediaLine>, MediaError> read_media_file(const std::string& path) {
  std::string text;
  if (const bbs::Errno e = bbs::read_whole_file(path, &text, largest_file + 1))
    return MediaError{"Unable to read " + path + ": " + bbs::describe_errno(e), true};
  if (text.size() > largest_file)
    return MediaError{path + " is larger than " + std::to_string(largest_file) + " bytes: no media file"};
  auto parsed = parse_media_file(text);
  if (MediaError* e = std::get_if<MediaError>(&parsed)) e->message = path + " " + e->message;
  return parsed;
}

}  // namespace media
