// SPDX-License-Identifier: MIT
#include "tools/config_writer.h"

#include <cstdio>

namespace config_writer {

bbs::GroupRecord group(const std::string& name, std::uint16_t security, bbs::FlagBytes flags) {
  bbs::GroupRecord g;
  g.set_name(std::string_view(name).substr(0, bbs::GroupRecord::name_capacity));
  g.set_security(security);
  g.set_flags(flags);
  return g;
}

bbs::AreaRecord area(const std::string& name, const std::string& path, std::uint16_t grp,
                     std::vector<std::uint16_t> alt) {
  bbs::AreaRecord a;
  a.set_name(std::string_view(name).substr(0, bbs::AreaRecord::name_capacity));
  a.set_path(std::string_view(path).substr(0, path_capacity));
  a.set_group(grp);
  for (std::size_t i = 0; i < alt.size() && i < 3; ++i) a.set_alt_group(static_cast<int>(i), alt[i]);
  for (const bbs::Access acc : bbs::area_accesses) a.set_security(acc, 10);
  return a;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first so that it happens even after a short write; it also flushes, so a full
  // disk may show only here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace config_writer
