// SPDX-License-Identifier: MIT
#include "tools/config_writer.h"

#include <cstdio>

namespace config_writer {

bbs::GroupRecord group(const std::string& name, std::uint16_t security, bbs::FlagBytes flags) {
  bbs::GroupRecord g;
  g.set_name_length(static_cast<std::uint8_t>(name.size()));
  for (std::size_t i = 0; i < name.size() && i < bbs::GroupRecord::name_capacity; ++i)
    g.set_name_char(i + 1, static_cast<std::uint8_t>(name[i]));
  g.set_security(security);
  g.set_flags(flags);
  return g;
}

bbs::AreaRecord area(const std::string& name, const std::string& path, std::uint16_t grp,
                     std::vector<std::uint16_t> alt) {
  bbs::AreaRecord a;
  a.set_name_length(static_cast<std::uint8_t>(name.size()));
  // A name longer than its 30-byte field runs on into the bytes after it,
  // as a careless editor leaves it: the demo keeps one such name.
  for (std::size_t i = 0; i < name.size() && i < bbs::AreaRecord::path_offset - (bbs::AreaRecord::name_offset + 1); ++i)
    a.set_name_char(i + 1, static_cast<std::uint8_t>(name[i]));
  a.set_u8(bbs::AreaRecord::path_offset, static_cast<std::uint8_t>(path.size()));
  // The path field runs from the drive letter to the group number.
  const std::size_t path_room = bbs::AreaRecord::group_offset - bbs::AreaRecord::drive_offset;
  for (std::size_t i = 0; i < path.size() && i < path_room; ++i)
    a.set_u8(bbs::AreaRecord::drive_offset + i, static_cast<std::uint8_t>(path[i]));
  a.set_group(grp);
  for (std::size_t i = 0; i < alt.size() && i < 3; ++i) a.set_alt_group(static_cast<int>(i), alt[i]);
  for (auto acc : {bbs::Access::upload, bbs::Access::download, bbs::Access::list}) a.set_security(acc, 10);
  return a;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace config_writer
