// SPDX-License-Identifier: MIT
// Writes a small demo BBS configuration (FGROUPS.RA and FILES.RA) into the
// directory given, so a newcomer can try varnel at once.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/config_writer.h"

using config_writer::area;
using config_writer::group;
using config_writer::write_records;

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
