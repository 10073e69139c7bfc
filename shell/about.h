// SPDX-License-Identifier: MIT
// The About box.
#pragma once

#include <string>
#include <vector>

#include "kit/ui.h"

namespace shell {

const std::vector<std::string>& about_lines();
void show_about(kit::Ui& ui);

}  // namespace shell
