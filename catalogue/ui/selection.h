// SPDX-License-Identifier: MIT
// Group selection and disk selection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "kit/ui.h"

namespace catalogue {

// The marking list " File  Groups " over the group list; changes disk tags
// in place. Returns whether the list was shown (false: no group loaded).
// Save after it only on true: with no group loaded a save would empty
// DISKS.DAT and lose every stored disk.
bool select_groups(kit::Ui& ui, Catalogue& cat);

// The " Disk Selection " list of the groups marked as disks. Returns the
// chosen disk's index, nothing on Esc or when no disk is marked (then
// nothing is shown). The list is closed again when it returns. `notes`, when
// given, are put after the labels, by group index (the medium's presence).
[[nodiscard]] std::optional<std::size_t> select_disk(kit::Ui& ui, const Catalogue& cat,
                                                     const std::vector<std::string>* notes = nullptr);

}  // namespace catalogue
