// SPDX-License-Identifier: MIT
// Golden screens: a text file of the characters (as UTF-8) and the
// attributes (as hex) of every cell. UPDATE_GOLDEN=1 rewrites them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kit/screen.h"

namespace kit::testing {

std::string dump_screen(const Screen& screen);
std::string dump_chars(const Screen& screen);

// `file` is relative to the source tree, e.g. "shell/test/golden/main.screen".
::testing::AssertionResult matches_golden(const Screen& screen, const std::string& file);

}  // namespace kit::testing
