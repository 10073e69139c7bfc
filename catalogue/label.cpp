// SPDX-License-Identifier: MIT
#include "catalogue/label.h"

#include "catalogue/catalogue.h"

namespace catalogue {

namespace {

// The label as far as the name: the number and ")" at 2 to 7.
std::string label_head(std::uint16_t group_number) {
  // By hand rather than through snprintf: start-up makes one per group.
  std::string head(label_name_position, ' ');
  std::size_t at = 6;
  unsigned n = group_number;
  do {
    head[at--] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  head[7] = ')';
  return head;
}

}  // namespace

std::string make_label(std::uint16_t group_number, const std::string& name) {
  std::string label = label_head(group_number);
  label.append(name, 0, label_length - label_name_position);
  label.resize(label_length, ' ');
  return label;
}

std::string label_of(const GroupEntry& entry) {
  std::string label = entry.renamed ? label_head(entry.group_number) + entry.name
                                    : make_label(entry.group_number, entry.name);
  label[0] = static_cast<char>(entry.drive_shown);
  return label;
}

}  // namespace catalogue
