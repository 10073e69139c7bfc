// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "bbs/area_record.h"
#include "bbs/group_record.h"
#include "bbs/status.h"
#include "testing/fixtures.h"

namespace bbs {
namespace {

// Checks the byte form of group and area records by setting fields through their methods and
// comparing raw bytes at fixed offsets. It then tests what is built on those fields: names, group
// membership and printed text. The tests share no state and can run in any order.
TEST(GroupRecord, FieldsSitAtTheirOffsetsLittleEndian) {
  GroupRecord g;
  g.set_security(0x1234);
  g.set_flags({0xA1, 0xA2, 0xA3, 0xA4});
  g.set_aux_flags({0xB1, 0xB2, 0xB3, 0xB4});
  const auto& b = g.bytes();
  EXPECT_EQ(b[43], 0x34);
  EXPECT_EQ(b[44], 0x12);
  EXPECT_EQ(b[45], 0xA1);
  EXPECT_EQ(b[48], 0xA4);
  EXPECT_EQ(b[49], 0xB1);
  EXPECT_EQ(b[52], 0xB4);
  EXPECT_EQ(g.security(), 0x1234);
}

TEST(GroupRecord, NameOfFortyCharactersStopsBeforeSecurityAndLongLengthIsClamped) {
  // The length byte is at 2 and the characters fill 3 to 42, so security follows at once. 0x4142
  // is stored as 'B', 'A', which would show up as letters in a name read too far.
  GroupRecord g = testing_support::make_group(std::string(40, 'N'), 0x4142);
  EXPECT_EQ(g.name(), std::string(40, 'N'));
  g.set_name_length(200);
  EXPECT_EQ(g.name(), std::string(40, 'N'));  // never takes 'B','A' of security
}

TEST(AreaRecord, AccessBlocksAndGroupsAtTheirOffsets) {
  AreaRecord a;
  // Each access block takes ten bytes: two of security, four of flags, four of aux flags. Download
  // starts at 128, so its flags are at 130; list starts at 138, so its aux flags are at 144.
  a.set_security(Access::upload, 0x0102);
  a.set_security(Access::download, 0x0304);
  a.set_security(Access::list, 0x0506);
  a.set_flags(Access::download, {9, 9, 9, 9});
  a.set_aux_flags(Access::list, {7, 7, 7, 7});
  a.set_alt_group(2, 0xBEEF);
  a.set_device(42);
  const auto& b = a.bytes();
  EXPECT_EQ(b[118], 0x02);
  EXPECT_EQ(b[128], 0x04);
  EXPECT_EQ(b[138], 0x06);
  EXPECT_EQ(b[130], 9);
  EXPECT_EQ(b[144], 7);
  EXPECT_EQ(b[152], 0xEF);
  EXPECT_EQ(b[153], 0xBE);
  EXPECT_EQ(b[154], 42);
}

TEST(AreaRecord, BelongsThroughGroupOrAnyAltGroupButNeverZero) {
  struct Case { std::uint16_t group, a0, a1, a2, n; bool belongs; };
  // The last case shares only its low byte with the number asked for, so comparing fewer than 16
  // bits would fail it.
  for (const Case& c : {Case{3, 0, 0, 0, 3, true}, Case{1, 0, 0, 7, 7, true}, Case{1, 7, 0, 0, 7, true},
                        Case{1, 2, 3, 4, 5, false}, Case{0, 0, 0, 0, 0, true}, Case{1, 0, 0, 0, 0, true},
                        Case{0x1234, 0, 0, 0, 0x34, false}}) {
    AreaRecord a;
    a.set_group(c.group);
    a.set_alt_group(0, c.a0);
    a.set_alt_group(1, c.a1);
    a.set_alt_group(2, c.a2);
    EXPECT_EQ(area_belongs_to(a, c.n), c.belongs) << c.group << "/" << c.n;
  }
}

TEST(Printing, RecordsShowTheirFieldsThenEveryByte) {
  GroupRecord g;
  g.set_name_length(5);
  for (std::size_t i = 0; i < 5; ++i) g.set_name_char(i + 1, static_cast<std::uint8_t>("Alpha"[i]));
  g.set_security(10);
  g.set_flags({1, 2, 3, 0xFF});
  const std::string shown = ::testing::PrintToString(g);
  EXPECT_EQ(shown.substr(0, shown.find('\n')),
            "GroupRecord{name \"Alpha\" (length 5), security 10, flags 01 02 03 FF, aux 00 00 00 00}");
  EXPECT_NE(shown.find("\n    0: 00 00 05 41 6C 70 68 61"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n  144: "), std::string::npos) << shown;

  AreaRecord a;
  a.set_group(3);
  a.set_alt_group(1, 7);
  a.set_security(Access::list, 42);
  const std::string area = ::testing::PrintToString(a);
  EXPECT_NE(area.find("group 3, alt 0 7 0"), std::string::npos) << area;
  EXPECT_NE(area.find("list 42 ["), std::string::npos) << area;

  // A view reads as the record over the same bytes, under its own name.
  auto as_record = [](std::string text, const std::string& view, const std::string& record) {
    EXPECT_EQ(text.rfind(view + "{", 0), 0u) << text;
    return text.replace(0, view.size(), record);
  };
  EXPECT_EQ(as_record(::testing::PrintToString(GroupView(g.bytes().data())), "GroupView", "GroupRecord"), shown);
  EXPECT_EQ(as_record(::testing::PrintToString(AreaView(a.bytes().data())), "AreaView", "AreaRecord"), area);

  EXPECT_EQ(::testing::PrintToString(Status{}), "ok");
  EXPECT_EQ(::testing::PrintToString(Status(failure(Failure::Kind::open, "/x/FILES.RA", 2))),
            "failed: Unable to open /x/FILES.RA: " + describe_errno(2));
}

}  // namespace
}  // namespace bbs
