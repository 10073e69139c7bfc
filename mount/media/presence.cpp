// SPDX-License-Identifier: MIT
#include "mount/media/presence.h"

#include <variant>

#include "mount/media/media_file.h"
#include "mount/media/mount_table.h"

namespace media {

std::variant<std::vector<std::optional<std::string>>, std::string> locate(const std::vector<MediaDisk>& disks) {
  bool tags = false;
  for (const MediaDisk& d : disks) tags = tags || d.line.medium.kind != Medium::Kind::path;
  auto table = read_mount_table(tags);
  if (std::string* e = std::get_if<std::string>(&table)) return std::move(*e);
  std::vector<std::optional<std::string>> where;
  for (const MediaDisk& d : disks) where.push_back(where_mounted_now(std::get<MountTable>(table), d.line.medium));
  return where;
}

Presence presence(const catalogue::Catalogue& cat) {
  Presence p;
  const auto path = media_file_path(cat.start_dir);
  if (!path) return p;
  p.has_media_file = true;
  auto read = read_media_file(*path);
  if (const MediaError* e = std::get_if<MediaError>(&read)) {
    p.error = e->message;
    return p;
  }
  auto found = find_media_disks(cat, std::get<std::vector<MediaLine>>(read));
  if (const MediaError* e = std::get_if<MediaError>(&found)) {
    p.error = *path + " " + e->message;
    return p;
  }
  const auto& disks = std::get<std::vector<MediaDisk>>(found);
  const auto where = locate(disks);
  if (const std::string* e = std::get_if<std::string>(&where)) {
    p.error = *e;
    return p;
  }
  p.present.resize(cat.group_count());
  for (std::size_t i = 0; i < disks.size(); ++i)
    p.present[disks[i].index] = std::get<0>(where)[i].has_value();
  return p;
}

}  // namespace media
