// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "mount/media/media_file.h"
#include "testing/temp_dir.h"

namespace media {
namespace {

using Kind = Medium::Kind;

struct Good {
  const char* text;
  const char* disk;
  Kind kind;
  const char* value;
  char drive;  // ' ' none
  int device;  // -1 none
};

TEST(MediaFile, GoodLinesReadAsWritten) {
  const Good cases[] = {
      {"12 label=SIMTEL_9403 E 3", "12", Kind::label, "SIMTEL_9403", 'E', 3},
      {"\"Games CD\"\tuuid=2F1C-8A0B\tF", "Games CD", Kind::uuid, "2f1c-8a0b", 'F', -1},
      {"14 path=/srv/bbs/cd2/ g", "14", Kind::path, "/srv/bbs/cd2", 'G', -1},
      {"  14   PATH=/ - 0   # the root, no drive", "14", Kind::path, "/", ' ', 0},
      {"7 label=\"MY DISK\" E 255", "7", Kind::label, "MY DISK", 'E', 255},
      {"7 label=\"say \\\"hi\\\" \\\\\" E", "7", Kind::label, "say \"hi\" \\", 'E', -1},
      {"7 label=caf\xc3\xa9 E", "7", Kind::label, "caf\xc3\xa9", 'E', -1},
      {"7 label=\"a#b\" E\r", "7", Kind::label, "a#b", 'E', -1},
      {"Alpha label=x E#comment", "Alpha", Kind::label, "x", 'E', -1},
      {"7 label=x\"y z\" E", "7", Kind::label, "xy z", 'E', -1},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_media_file(std::string("# disk medium drive device\n\n") + c.text);
    ASSERT_TRUE(std::holds_alternative<std::vector<MediaLine>>(parsed)) << std::get<MediaError>(parsed).message;
    const auto& lines = std::get<std::vector<MediaLine>>(parsed);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, 3u);
    EXPECT_EQ(lines[0].disk, c.disk);
    EXPECT_EQ(lines[0].medium.kind, c.kind);
    EXPECT_EQ(lines[0].medium.value, c.value);
    EXPECT_EQ(lines[0].drive.byte(), static_cast<std::uint8_t>(c.drive));
    if (c.device < 0) EXPECT_FALSE(lines[0].device);
    else EXPECT_EQ(lines[0].device, std::optional<std::uint8_t>(static_cast<std::uint8_t>(c.device)));
  }
}

TEST(MediaFile, EachBadLineIsNamedWithItsFieldAndNothingIsRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"12", "line 2: no medium after the disk"},
      {"12 label=A", "line 2: no drive after the medium (a letter, or - for none)"},
      {"12 label=A E 3 extra", "line 2: unexpected field 'extra' after the device"},
      {"12 volume=A E", "line 2: medium 'volume=A' is not label=, uuid= or path="},
      {"12 SIMTEL E", "line 2: medium 'SIMTEL' is not label=, uuid= or path="},
      {"12 label= E", "line 2: label= names nothing"},
      {"12 path=srv/cd E", "line 2: path= takes an absolute path, not 'srv/cd'"},
      {"12 label=A EE", "line 2: drive 'EE' is not one letter (or - for none)"},
      {"12 label=A 5", "line 2: drive '5' is not one letter (or - for none)"},
      {"12 label=A E 256", "line 2: device '256' is not a number from 0 to 255"},
      {"12 label=A E -1", "line 2: device '-1' is not a number from 0 to 255"},
      {"12 label=\"A E", "line 2: a quote is not closed"},
      {"12 label=A\x01 E", "line 2: a control character in the line"},
      {"\"\" label=A E", "line 2: the disk is empty"},
      {"3 label=A F\n4 label=A G", "line 3: medium label=A given twice (line 2)"},
      {"3 uuid=ab-CD F\n4 uuid=AB-cd G", "line 3: medium uuid=ab-cd given twice (line 2)"},
      {"3 path=/m/ F\n4 path=/m G", "line 3: medium path=/m given twice (line 2)"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse_media_file(std::string("1 label=first A\n") + text + "\n9 label=last Z\n");
    ASSERT_TRUE(std::holds_alternative<MediaError>(parsed));
    EXPECT_EQ(std::get<MediaError>(parsed).message, message);
  }
  // A NUL byte cannot hide the rest of a line.
  const auto nul = parse_media_file(std::string("1 label=A E\0 F", 14));
  ASSERT_TRUE(std::holds_alternative<MediaError>(nul));
  EXPECT_EQ(std::get<MediaError>(nul).message, "line 1: a NUL byte in the line");
}

TEST(MediaFile, OneDriveForSeveralDisksIsTheSwapAndIsNoError) {
  const auto parsed = parse_media_file("12 label=CD1 E\n14 label=CD2 E\n");
  ASSERT_TRUE(std::holds_alternative<std::vector<MediaLine>>(parsed));
  EXPECT_EQ(std::get<std::vector<MediaLine>>(parsed).size(), 2u);
}

// Groups 1 "Alpha", 2 "Beta (not a disk)", 3 "Games CD" online, 4 and 5 both
// "Twin".
catalogue::Catalogue small_catalogue() {
  catalogue::Catalogue cat;
  const std::pair<const char*, bool> groups[] = {
      {"Alpha", true}, {"Beta", false}, {"Games CD            " "          ", true}, {"Twin", true}, {"twin", true},
      {"Caf\x82", true}};
  std::uint16_t n = 0;
  for (const auto& [name, disk] : groups) {
    ++n;
    catalogue::DiskRecord d;
    d.set_group_number(n);
    cat.entries.push_back({catalogue::GroupEntry(disk ? 1 : 0, n, name), d});
  }
  return cat;
}

TEST(MediaFile, DisksAreFoundAsTheCommandsFindThem) {
  const catalogue::Catalogue cat = small_catalogue();
  const std::pair<const char*, std::size_t> good[] = {
      {"1", 0}, {"alpha", 0}, {"\"GAMES cd\"", 2}, {"6", 5}, {"caf\xc3\xa9", 5}, {"Caf\x82", 5}};
  for (const auto& [disk, index] : good) {
    SCOPED_TRACE(disk);
    const auto lines = std::get<std::vector<MediaLine>>(parse_media_file(std::string(disk) + " label=x E"));
    const auto found = find_media_disks(cat, lines);
    ASSERT_TRUE(std::holds_alternative<std::vector<MediaDisk>>(found)) << std::get<MediaError>(found).message;
    EXPECT_EQ(std::get<std::vector<MediaDisk>>(found).at(0).index, index);
  }
  const std::pair<const char*, const char*> bad[] = {
      {"9 label=x E", "line 1: no group 9"},
      {"Gamma label=x E", "line 1: no group named 'Gamma'"},
      {"2 label=x E", "line 1: group 2 \"Beta\" is not a disk"},
      {"TWIN label=x E", "line 1: 'TWIN' names several groups (4, 5): give the group number"},
      {"1 label=x E\nalpha label=y F", "line 2: group 1 given twice (line 1)"},
  };
  for (const auto& [text, message] : bad) {
    SCOPED_TRACE(text);
    const auto lines = std::get<std::vector<MediaLine>>(parse_media_file(text));
    const auto found = find_media_disks(cat, lines);
    ASSERT_TRUE(std::holds_alternative<MediaError>(found));
    EXPECT_EQ(std::get<MediaError>(found).message, message);
  }
}

TEST(MediaFile, TheFileIsFoundRegardlessOfCaseAndItsErrorsNameIt) {
  testing_support::TempDir dir;
  EXPECT_FALSE(media_file_path(dir.path()));
  const std::string text = "1 label=A E\n2 B F\n";
  testing_support::write_bytes(dir.file("media.cfg"), std::vector<std::uint8_t>(text.begin(), text.end()));
  const auto path = media_file_path(dir.path());
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir.file("media.cfg"));
  const auto read = read_media_file(*path);
  ASSERT_TRUE(std::holds_alternative<MediaError>(read));
  EXPECT_EQ(std::get<MediaError>(read).message,
            dir.file("media.cfg") + " line 2: medium 'B' is not label=, uuid= or path=");
  // A directory in its place cannot be read, and says why.
  testing_support::TempDir other;
  ASSERT_EQ(::mkdir(other.file("MEDIA.CFG").c_str(), 0755), 0);
  const auto unreadable = read_media_file(*media_file_path(other.path()));
  ASSERT_TRUE(std::holds_alternative<MediaError>(unreadable));
  EXPECT_EQ(std::get<MediaError>(unreadable).message.rfind("Unable to read " + other.file("MEDIA.CFG") + ": ", 0), 0u)
      << std::get<MediaError>(unreadable).message;
}

}  // namespace
}  // namespace media
