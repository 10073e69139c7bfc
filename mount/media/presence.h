// SPDX-License-Identifier: MIT
// For the lists of disks: whether the medium of each disk named in the
// media file is mounted now. Only where a media file exists.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "catalogue/catalogue.h"
#include "mount/media/media_file.h"

namespace media {

// Where each disk's medium is mounted now (nullopt: it is not), in the same
// order; or why the mount table could not be read.
std::variant<std::vector<std::optional<std::string>>, std::string> locate(const std::vector<MediaDisk>& disks);

struct Presence {
  bool has_media_file = false;
  std::string error;  // the media file or the mount table could not be read: nothing is known
  // By catalogue index: nullopt for a disk in no line, else whether its
  // medium is mounted.
  std::vector<std::optional<bool>> present;
};
Presence presence(const catalogue::Catalogue& cat);

}  // namespace media
