// SPDX-License-Identifier: MIT
// The words of a finished mount or dismount: the count and the drive come
// first and stay whole; the group's name is its first 20 characters, cut
// further to fit the width asked for, and nothing at all when not one
// character of it fits.
#include <gtest/gtest.h>

#include <string>

#include "mount/mount.h"
#include "testing/fixtures.h"

namespace mount::test {
namespace {

catalogue::Catalogue one_disk(std::uint16_t number, const std::string& name, char drive, std::uint8_t device) {
  catalogue::Catalogue cat;
  catalogue::DiskRecord d = catalogue::DiskRecord::new_entry(number, testing_support::make_group(name));
  d.set_drive(catalogue::Drive::parse(std::string(1, drive)).value_or(catalogue::Drive()));
  d.set_device(device);
  cat.entries.push_back({catalogue::GroupEntry(1, number, name), d});
  return cat;
}

TEST(ResultText, CountAndDriveFirstTheNameCutToFit) {
  const std::string forty = "Shareware CD-ROM Volume 1: the big list!";
  ASSERT_EQ(forty.size(), 40u);
  const std::size_t none = std::string::npos;
  struct Case {
    const char* what;
    std::string name;
    char drive;
    bool mount;
    std::size_t areas, width;
    std::string want;
  } const cases[] = {
      {"a mount", "General Files", 'E', true, 3, none, "mounted 3 area records, drive E, device 3: group 2 \"General Files\""},
      {"one area, no drive", "General Files", ' ', true, 1, none,
       "mounted 1 area record, no drive, device 3: group 2 \"General Files\""},
      {"a dismount", "General Files", 'E', false, 3, none, "dismounted 3 area records: group 2 \"General Files\""},
      // 40 characters: the 20 a mount keeps, and all of it fits 78 columns.
      {"forty, the row of 80", forty, 'E', true, 4, 78,
       "mounted 4 area records, drive E, device 3: group 2 \"Shareware CD-ROM Vol\""},
      {"forty, no width", forty, 'E', true, 4, none,
       "mounted 4 area records, drive E, device 3: group 2 \"Shareware CD-ROM Vol\""},
      {"its offline mark is not its name", "Shareware CD-ROM Vol (Offline)", 'E', false, 4, none,
       "dismounted 4 area records: group 2 \"Shareware CD-ROM Vol\""},
      {"a blank at the cut goes", "Twenty characters:  xyz", 'E', false, 1, none,
       "dismounted 1 area record: group 2 \"Twenty characters:\""},
      // Narrower: the name gives way, the count never.
      {"60 columns", forty, 'E', true, 4, 60, "mounted 4 area records, drive E, device 3: group 2 \"Sharewa\""},
      {"one character left", forty, 'E', true, 4, 54, "mounted 4 area records, drive E, device 3: group 2 \"S\""},
      {"not one", forty, 'E', true, 4, 53, ""},
      {"exactly its width", "General Files", 'E', false, 3, 50, "dismounted 3 area records: group 2 \"General Files\""},
      {"one short", "General Files", 'E', false, 3, 49, "dismounted 3 area records: group 2 \"General File\""},
  };
  for (const Case& c : cases) {
    const catalogue::Catalogue cat = one_disk(2, c.name, c.drive, 3);
    const std::string got = result_text(cat, 0, c.mount, c.areas, c.width);
    EXPECT_EQ(got, c.want) << c.what;
    if (c.width != none) {
      EXPECT_LE(got.size(), c.width) << c.what;
    }
  }
  // The other messages name the disk by the same 20 characters.
  const catalogue::Catalogue cat = one_disk(2, forty, 'E', 3);
  EXPECT_EQ(disk_words(cat, 0, true), "group 2 \"Shareware CD-ROM Vol\" (drive E, device 3)");
  EXPECT_EQ(disk_words(cat, 0, false), "group 2 \"Shareware CD-ROM Vol\"");
  EXPECT_EQ(result_text(cat, 1, true, 4), "");  // no such disk
}

}  // namespace
}  // namespace mount::test
