// SPDX-License-Identifier: MIT
// The demo BBS read back field by field, as another reader of the BBS's
// files reads it: every record that is used carries its own number in its
// first word (a reader skips a record numbered 0), no length byte runs
// past its field, and the names, paths and groups are the demo's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bbs/paths.h"
#include "bbs/record_file.h"
#include "testing/temp_dir.h"
#include "tools/config_writer.h"

namespace {

struct WantedGroup {
  std::string name;
  std::uint16_t security;
  bbs::FlagBytes flags;
};
struct WantedArea {
  std::string name;
  std::size_t path_length;
  char drive;
  std::array<std::uint16_t, 4> groups;
};

TEST(DemoConfig, EveryRecordAsTheBbsWritesIt) {
  testing_support::TempDir dir;
  ASSERT_EQ(std::system((std::string(DEMO_CONFIG) + " '" + dir.path() + "'").c_str()), 0);

  const std::vector<WantedGroup> groups = {
      {"General Files", 10, {0, 0, 0, 0}},
      {"Shareware CD-ROM Volume 1", 20, {0x01, 0, 0, 0}},
      {"", 0, {0, 0, 0, 0}},  // an unused slot: all zero
      {"Games", 10, {0, 0, 0, 0}},
      {"Programming Languages and Tools Archive", 50, {0x05, 0x80, 0, 0}},
      {"Sysop Only", 100, {0xFF, 0xFF, 0, 0}},
  };
  std::size_t n = 0;
  const bbs::Status g = bbs::read_groups(bbs::group_file_path(dir.path()), [&](std::uint16_t number, const bbs::GroupRecord& r) {
    ASSERT_LT(n, groups.size());
    const WantedGroup& want = groups[n++];
    SCOPED_TRACE("group " + std::to_string(number));
    EXPECT_LE(r.name_length(), bbs::GroupRecord::name_capacity);
    EXPECT_EQ(r.name(), want.name);
    EXPECT_EQ(r.name_length(), want.name.size());
    EXPECT_EQ(r.security(), want.security);
    EXPECT_EQ(r.flags(), want.flags);
    if (want.name.empty()) {
      EXPECT_EQ(r.bytes(), bbs::GroupRecord().bytes());
    } else {
      EXPECT_EQ(r.lead_word(), number);
    }
  });
  ASSERT_FALSE(g.failed()) << g->message();
  EXPECT_EQ(n, groups.size());

  // The fifth name is cut to the 30 characters of its field.
  const std::vector<WantedArea> areas = {
      {"Uploads", 17, 'C', {1, 0, 0, 0}},
      {"Utilities", 15, 'C', {1, 4, 0, 0}},
      {"CD Vol 1: Archivers", 11, 'E', {2, 0, 0, 0}},
      {"CD Vol 1: Communications", 8, 'E', {2, 0, 0, 0}},
      {"CD Vol 1: Graphics and picture", 12, 'E', {2, 0, 0, 0}},
      {"Adventure games", 16, 'C', {4, 0, 0, 0}},
      {"Compilers", 17, 'F', {5, 2, 0, 0}},
      {"Source code", 15, 'F', {5, 0, 0, 0}},
      {"Area without a path", 0, '\0', {5, 0, 0, 0}},
      {"Sysop tools", 9, 'C', {6, 0, 0, 1}},
  };
  n = 0;
  const bbs::Status a = bbs::read_areas(bbs::area_file_path(dir.path()), [&](std::uint32_t number, const bbs::AreaRecord& r) {
    ASSERT_LT(n, areas.size());
    const WantedArea& want = areas[n++];
    SCOPED_TRACE("area " + std::to_string(number));
    EXPECT_EQ(r.lead_word(), number);
    EXPECT_LE(r.name_length(), bbs::AreaRecord::name_capacity);
    EXPECT_EQ(r.name(), want.name);
    EXPECT_EQ(r.name_length(), want.name.size());
    // A reader takes as many characters as the length byte gives.
    EXPECT_EQ(r.name_read_on(40), want.name);
    EXPECT_LE(r.path_length(), config_writer::path_capacity);
    EXPECT_EQ(r.path_length(), want.path_length);
    EXPECT_EQ(r.drive(), static_cast<std::uint8_t>(want.drive));
    EXPECT_EQ(r.groups(), want.groups);
    for (const bbs::Access acc : bbs::area_accesses) EXPECT_EQ(r.security(acc), 10);
  });
  ASSERT_FALSE(a.failed()) << a->message();
  EXPECT_EQ(n, areas.size());
}

// Names and paths longer than their fields are cut to them, the length
// byte with them; every used record is numbered by its place.
TEST(ConfigWriter, CutsToTheFieldsAndNumbersTheRecords) {
  const std::string name41(41, 'g'), name31(31, 'a'), path45 = "C:\\" + std::string(42, 'P');
  const bbs::GroupRecord g = config_writer::group(name41, 1, {0, 0, 0, 0});
  EXPECT_EQ(g.name_length(), 40);
  EXPECT_EQ(g.name(), name41.substr(0, 40));
  const bbs::AreaRecord r = config_writer::area(name31, path45, 1);
  EXPECT_EQ(r.name_length(), 30);
  EXPECT_EQ(r.name_read_on(40), name31.substr(0, 30));
  EXPECT_EQ(r.path_length(), 40);

  testing_support::TempDir dir;
  ASSERT_TRUE(config_writer::write_records<bbs::GroupRecord>(dir.file("G"), {g, bbs::GroupRecord(), g}));
  std::vector<std::uint16_t> words;
  ASSERT_FALSE(bbs::read_groups(dir.file("G"), [&](std::uint16_t, const bbs::GroupRecord& x) {
                 words.push_back(x.lead_word());
               }).failed());
  EXPECT_EQ(words, (std::vector<std::uint16_t>{1, 0, 3}));
}

}  // namespace
