// Writes a small demo BBS configuration (FGROUPS.RA and FILES.RA) into the
// directory given, so a newcomer can try varnel at once.
#include <cstdio>
#include <string>
#include <vector>

#include "bbs/area_record.h"
#include "bbs/file_io.h"
#include "bbs/group_record.h"

namespace {

bbs::GroupRecord group(const std::string& name, std::uint16_t security, bbs::FlagBytes flags) {
  bbs::GroupRecord g;
  g.set_u16le(bbs::GroupRecord::lead_word_offset, 0);
  g.set_name_length(static_cast<std::uint8_t>(name.size()));
  for (std::size_t i = 0; i < name.size(); ++i) g.set_name_char(i + 1, static_cast<std::uint8_t>(name[i]));
  g.set_security(security);
  g.set_flags(flags);
  return g;
}

bbs::AreaRecord area(const std::string& name, const std::string& path, std::uint16_t grp,
                     std::vector<std::uint16_t> alt = {}) {
  bbs::AreaRecord a;
  a.set_name_length(static_cast<std::uint8_t>(name.size()));
  for (std::size_t i = 0; i < name.size(); ++i) a.set_name_char(i + 1, static_cast<std::uint8_t>(name[i]));
  a.set_u8(bbs::AreaRecord::path_offset, static_cast<std::uint8_t>(path.size()));
  for (std::size_t i = 0; i < path.size(); ++i)
    a.set_u8(bbs::AreaRecord::drive_offset + i, static_cast<std::uint8_t>(path[i]));
  a.set_group(grp);
  for (std::size_t i = 0; i < alt.size() && i < 3; ++i) a.set_alt_group(static_cast<int>(i), alt[i]);
  for (auto acc : {bbs::Access::upload, bbs::Access::download, bbs::Access::list}) a.set_security(acc, 10);
  return a;
}

template <class Rec>
bool write_records(const std::string& path, const std::vector<Rec>& recs) {
  std::vector<std::uint8_t> bytes;
  for (const auto& r : recs) bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<bbs::GroupRecord> groups = {
      group("General Files", 10, {0, 0, 0, 0}),
      group("Shareware CD-ROM Volume 1", 20, {0x01, 0, 0, 0}),
      bbs::GroupRecord{},  // an empty slot: the groups after it keep their numbers
      group("Games", 10, {0, 0, 0, 0}),
      group("Programming Languages and Tools Archive", 50, {0x05, 0x80, 0, 0}),
      group("Sysop Only", 100, {0xFF, 0xFF, 0, 0}),
  };
  std::vector<bbs::AreaRecord> areas = {
      area("Uploads", "C:\\FILES\\UPLOADS\\", 1),
      area("Utilities", "C:\\FILES\\UTILS\\", 1, {4}),
      area("CD Vol 1: Archivers", "E:\\ARCHIVE\\", 2),
      area("CD Vol 1: Communications", "E:\\COMM\\", 2),
      area("CD Vol 1: Graphics and pictures", "E:\\GRAPHICS\\", 2),
      area("Adventure games", "C:\\FILES\\ADVENT\\", 4),
      area("Compilers", "F:\\LANG\\COMPILER\\", 5, {2}),
      area("Source code", "F:\\LANG\\SOURCE\\", 5),
      area("Area without a path", "", 5),
      area("Sysop tools", "C:\\SYSOP\\", 6, {0, 0, 1}),
  };
  if (!write_records(dir + "/FGROUPS.RA", groups) || !write_records(dir + "/FILES.RA", areas)) {
    std::fprintf(stderr, "%s: cannot write the demo files in %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
