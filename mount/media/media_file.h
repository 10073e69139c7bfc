// SPDX-License-Identifier: MIT
// MEDIA.CFG, beside DISKS.DAT: which medium brings which disk online, in
// which drive. Plain text, one line per disk, `#` to the end of a line is
// a comment:
//   12          label=SIMTEL_9403   E   3
//   "Games CD"  uuid=2F1C-8A0B      F
//   14          path=/srv/bbs/cd2   G
// A field with blanks is quoted ("Games CD", label="MY DISK"); inside
// quotes \" and \\ stand for " and \.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/drive.h"

namespace media {

inline constexpr std::string_view media_file_name = "MEDIA.CFG";

// How a medium is known: its filesystem's label or UUID (from libblkid),
// or the mount point where a filesystem is mounted.
struct Medium {
  enum class Kind { label, uuid, path };
  Kind kind = Kind::label;
  std::string value;  // bytes as written (a path made absolute, no trailing slash)
  // "label=SIMTEL_9403", as written in the file.
  std::string text() const;
  bool operator==(const Medium&) const = default;
};

struct MediaLine {
  std::size_t line = 0;   // from 1
  std::string disk;       // a group number or a group's name, as written
  Medium medium;
  catalogue::Drive drive;  // "-" in the file: none, as a blank on the form
  std::optional<std::uint8_t> device;  // none: the disk's stored one
};

// "line 3: ..." naming the field that is wrong.
struct MediaError {
  std::string message;
  bool unreadable = false;  // the file could not be read, rather than being wrong
};

// Reads the text of a media file; the first wrong line is the error.
std::variant<std::vector<MediaLine>, MediaError> parse_media_file(std::string_view text);

// A line with its disk found in the catalogue.
struct MediaDisk {
  MediaLine line;
  std::size_t index = 0;  // into the catalogue's groups and disks
};
// Finds each line's disk as the commands find a disk: a group number, or a
// group's name without regard to case and to its online or offline mark
// (in UTF-8 or in code page 437 bytes); it must be marked as a disk. A
// disk named on two lines is an error too.
std::variant<std::vector<MediaDisk>, MediaError> find_media_disks(const catalogue::Catalogue& cat,
                                                                  const std::vector<MediaLine>& lines);

// The media file of a start directory (its name found regardless of case),
// or nullopt when there is none.
std::optional<std::string> media_file_path(const std::string& start_dir);
// Reads and parses it; an error names the file.
std::variant<std::vector<MediaLine>, MediaError> read_media_file(const std::string& path);

}  // namespace media
