// SPDX-License-Identifier: MIT
#include "catalogue/ui/selection.h"

#include <vector>

#include "kit/pick_list.h"

namespace catalogue {

bool select_groups(kit::Ui& ui, Catalogue& cat) {
  if (cat.group_count() == 0) return false;
  std::vector<kit::PickItem> items;
  items.reserve(cat.group_count());
  for (Entry& e : cat.entries) items.push_back(kit::PickItem{label_of(e.group), &e.group.disk_tag});
  kit::PickListOptions options;
  options.title = " File  Groups ";
  options.marking = true;
  // The marks change in place; which line was left highlighted is no matter.
  (void)kit::pick_list(ui, items, options);
  return true;
}

std::optional<std::size_t> select_disk(kit::Ui& ui, const Catalogue& cat, const std::vector<std::string>* notes) {
  std::vector<kit::PickItem> items;
  std::vector<std::size_t> index_of;
  for (std::size_t i = 0; i < cat.group_count(); ++i) {
    if (cat.entries[i].group.disk_tag == 0) continue;
    std::string text = label_of(cat.entries[i].group);
    if (notes && i < notes->size()) text += (*notes)[i];
    items.push_back(kit::PickItem{std::move(text), nullptr});
    index_of.push_back(i);
  }
  kit::PickListOptions options;
  options.title = " Disk Selection ";
  const int k = kit::pick_list(ui, items, options);
  if (k <= 0) return std::nullopt;
  return index_of[static_cast<std::size_t>(k - 1)];
}

}  // namespace catalogue
