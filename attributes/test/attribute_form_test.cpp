// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "attributes/attributes.h"
#include "kit/testing/scripted_terminal.h"

namespace attributes {
namespace {

using catalogue::Access;
using catalogue::AttributeSet;
using catalogue::DiskRecord;
using catalogue::Slot;
using catalogue::FlagBytes;
using kit::FormField;

// Every byte differs from its neighbours, so a stray write shows.
DiskRecord patterned_disk() {
  DiskRecord d;
  // The step of 13 is odd, so the pattern runs through all 256 byte values before it repeats. The
  // fill covers the whole record, so the setters below must come after it.
  for (std::size_t i = 0; i < DiskRecord::size; ++i) d.bytes()[i] = static_cast<std::uint8_t>(0x31 + i * 13);
  d.set_group_number(7);
  // The eight levels all differ, so one read from the wrong slot shows; 32767, 32768 and 65535 lie
  // at the edges of signed and unsigned 16-bit values.
  const std::uint16_t levels[8] = {10, 20, 32768, 65535, 5, 0, 32767, 40000};
  for (const Slot s : catalogue::all_slots) d.set_security(s, levels[s.index()]);
  return d;
}

std::vector<const FormField*> focusable(const kit::FormLayout& layout) {
  std::vector<const FormField*> out;
  for (const auto& f : layout.fields)
    if (!std::holds_alternative<kit::LabelField>(f.kind)) out.push_back(&f);
  return out;
}

const FormField* label_at(const kit::FormLayout& layout, int line, int col) {
  for (const auto& f : layout.fields)
    if (std::holds_alternative<kit::LabelField>(f.kind) && f.line == line && f.col == col) return &f;
  return nullptr;
}

std::string label_text(const FormField& f) { return std::get<kit::LabelField>(f.kind).text; }

TEST(AttributeForm, WindowIsSixtyOneByThirteenCentredWithTheTitle) {
  DiskRecord d = patterned_disk();
  kit::testing::ScriptedTerminal term(25, 80);
  kit::Ui ui(term);
  for (auto [set, title] : {std::pair{AttributeSet::online, online_title}, std::pair{AttributeSet::offline, offline_title}}) {
    AttributeForm form(d, set);
    EXPECT_EQ(form.layout().title, title);
    // The space left over on the 25 x 80 screen is halved, rounding down: (25 - 13) / 2 = 6 and
    // (80 - 61) / 2 = 9.
    EXPECT_EQ(kit::form_rect(ui, form.layout()), (kit::Rect{6, 9, 13, 61}));
  }
  EXPECT_EQ(online_title, " Online  Attributes ");
  EXPECT_EQ(offline_title, " Offline Attributes ");
}

TEST(AttributeForm, LabelsStandAtTheirPlacesAndHeadingsAboveTheirFields) {
  AttributeForm form(patterned_disk(), AttributeSet::online);
  const auto& layout = form.layout();
  const FormField* heading = label_at(layout, 2, 3);
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(label_text(*heading), "Name       Secur   A Flags  B Flags  C Flags  D Flags ");
  const char* names[4] = {"Group:", "Download:", "List:", "Upload:"};
  for (int line = 0; line < 4; ++line) {
    const FormField* l = label_at(layout, 4 + line, 3);
    ASSERT_NE(l, nullptr) << line;
    EXPECT_EQ(label_text(*l), names[line]);
  }
  // Each column heading begins at the first column of the fields below it.
  const auto fields = focusable(layout);
  struct Column { const char* heading; std::size_t field; };
  for (const Column& c : {Column{"Secur", 0}, Column{"A Flags", 1}, Column{"B Flags", 2},
                          Column{"C Flags", 3}, Column{"D Flags", 4}}) {
    const int col = heading->col + static_cast<int>(label_text(*heading).find(c.heading));
    for (int line = 0; line < 4; ++line) EXPECT_EQ(fields[c.field + 5 * line]->col, col) << c.heading;
  }
}

TEST(AttributeForm, FocusRunsLineByLineFromTheLevelThroughFlagsAToDThenTheButtons) {
  AttributeForm form(patterned_disk(), AttributeSet::online);
  const auto fields = focusable(form.layout());
  ASSERT_EQ(fields.size(), 22u);
  const int cols[5] = {14, 22, 31, 40, 49};
  for (int line = 0; line < 4; ++line) {
    for (int k = 0; k < 5; ++k) {
      const FormField& f = *fields[static_cast<std::size_t>(5 * line + k)];
      SCOPED_TRACE(::testing::Message() << "line " << line << " field " << k);
      EXPECT_EQ(f.line, 4 + line);
      EXPECT_EQ(f.col, cols[k]);
      if (k == 0) {
        const auto* level = std::get_if<kit::NumberField>(&f.kind);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->width, 5);
        EXPECT_EQ(level->max_value, 65535u);
      } else {
        const auto* flags = std::get_if<kit::TextField>(&f.kind);
        ASSERT_NE(flags, nullptr);
        EXPECT_EQ(flags->width, 8);
        EXPECT_EQ(flags->filter, kit::TextFilter::printable);
        EXPECT_TRUE(flags->upper_case);
      }
    }
  }
  const auto* accept = std::get_if<kit::ButtonField>(&fields[20]->kind);
  const auto* quit = std::get_if<kit::ButtonField>(&fields[21]->kind);
  ASSERT_NE(accept, nullptr);
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(fields[20]->line, 9);
  EXPECT_EQ(fields[20]->col, 14);
  EXPECT_EQ(accept->text, " F2=Accept");
  EXPECT_TRUE(kit::form_accepted(accept->ends_with));
  EXPECT_EQ(fields[21]->line, 9);
  EXPECT_EQ(fields[21]->col, 34);
  EXPECT_EQ(quit->text, " Esc=Quit ");
  EXPECT_FALSE(kit::form_accepted(quit->ends_with));
}

TEST(AttributeForm, FieldsShowTheSlotsOfTheChosenSet) {
  DiskRecord d = patterned_disk();
  for (const AttributeSet set : catalogue::attribute_sets) {
    SCOPED_TRACE(set_title(set));
    AttributeForm form(d, set);
    const auto fields = focusable(form.layout());
    for (int line = 0; line < 4; ++line) {
      const Slot slot{set, catalogue::accesses[line]};
      const auto* level = std::get_if<kit::NumberField>(&fields[static_cast<std::size_t>(5 * line)]->kind);
      ASSERT_NE(level, nullptr);
      EXPECT_EQ(level->value.get(), d.security(slot));
      const FlagBytes bytes = d.flags(slot);
      for (int j = 0; j < 4; ++j) {
        const auto* f = std::get_if<kit::TextField>(&fields[static_cast<std::size_t>(5 * line + 1 + j)]->kind);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->value.get(), flag_text(bytes[static_cast<std::size_t>(j)]));
        EXPECT_EQ(&f->value.get(), &form.text(slot, j));
      }
    }
  }
}

TEST(AttributeForm, AcceptingUntouchedFieldsGivesBackTheSameRecord) {
  const DiskRecord d = patterned_disk();
  for (const AttributeSet set : catalogue::attribute_sets) {
    AttributeForm form(d, set);
    DiskRecord out = d;
    // Acceptance rewrites all 32 flag bytes from their texts, so a byte that does not survive the
    // way to text and back shows in the compare.
    form.accept_into(out);
    EXPECT_EQ(out.bytes(), d.bytes()) << set_title(set);
  }
}

// Edits every field on show through the form's own bindings, as the
// operator's typing would.
void edit_all_fields(AttributeForm& form) {
  const auto fields = focusable(form.layout());
  const std::string texts[4] = {"x1*Y----", "        ", "XXX     ", "XXX"};
  for (int line = 0; line < 4; ++line) {
    std::get<kit::NumberField>(fields[static_cast<std::size_t>(5 * line)]->kind).value.get() =
        100u + static_cast<unsigned>(line);
    for (int j = 0; j < 4; ++j)
      std::get<kit::TextField>(fields[static_cast<std::size_t>(5 * line + 1 + j)]->kind).value.get() =
          texts[(line + j) % 4];
  }
}

TEST(AttributeForm, AcceptingOneSetLeavesEveryByteOfTheOtherExactly) {
  const DiskRecord d = patterned_disk();
  // The values of edit_all_fields' texts, in the same order: "x1*Y----" sets bits 0 to 3, giving
  // 0x0F, and "XXX" gives 0x07 with or without trailing blanks.
  const std::uint8_t from_text[4] = {0x0F, 0x00, 0x07, 0x07};
  for (const AttributeSet set : catalogue::attribute_sets) {
    SCOPED_TRACE(set_title(set));
    AttributeForm form(d, set);
    edit_all_fields(form);
    DiskRecord out = d;
    form.accept_into(out);
    // Starting from the original record makes the final compare cover every byte that the edit
    // must not touch.
    DiskRecord expected = d;
    for (int line = 0; line < 4; ++line) {
      expected.set_security(Slot{set, catalogue::accesses[line]}, static_cast<std::uint16_t>(100 + line));
      FlagBytes bytes{};
      for (int j = 0; j < 4; ++j) bytes[static_cast<std::size_t>(j)] = from_text[(line + j) % 4];
      expected.set_flags(Slot{set, catalogue::accesses[line]}, bytes);
    }
    EXPECT_EQ(out.bytes(), expected.bytes());
  }
}

}  // namespace
}  // namespace attributes
