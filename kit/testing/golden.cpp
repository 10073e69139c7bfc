// SPDX-License-Identifier: MIT
#include "kit/testing/golden.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cp437/cp437.h"

#ifndef VARNEL_SOURCE_DIR
#error "VARNEL_SOURCE_DIR must be defined"
#endif

namespace kit::testing {

// Turns a screen into text and compares it with a stored file byte for byte. The text holds a line
// of characters per row, a line of two dashes, then a line of hex attributes per row.
// matches_golden either writes that text to the file or, on a mismatch, splits both texts into
// lines to name the first row that differs.
std::string dump_chars(const Screen& s) {
  std::string out;
  for (int r = 0; r < s.rows(); ++r) {
    out += cp437::to_utf8(s.row_text(r));
    out += '\n';
  }
  return out;
}

std::string dump_screen(const Screen& s) {
  std::string out = dump_chars(s);
  out += "--\n";
  char hex[3];
  for (int r = 0; r < s.rows(); ++r) {
    for (int c = 0; c < s.cols(); ++c) {
      std::snprintf(hex, sizeof hex, "%02X", s.at(r, c).attr);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

namespace {
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}
}  // namespace

::testing::AssertionResult matches_golden(const Screen& screen, const std::string& file) {
  const std::string path = std::string(VARNEL_SOURCE_DIR) + "/" + file;
  const std::string actual = dump_screen(screen);
  const char* update = std::getenv("UPDATE_GOLDEN");
  // Only the exact value 1 rewrites, and then nothing is compared.
  if (update && std::string(update) == "1") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << actual;
    return out ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "cannot write " << path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "no golden file " << path << " (run with UPDATE_GOLDEN=1)";
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string expected = buf.str();
  if (expected == actual) return ::testing::AssertionSuccess();
  auto e = lines_of(expected), a = lines_of(actual);
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    // The shorter text counts as having empty lines at its end.
    std::string el = i < e.size() ? e[i] : "", al = i < a.size() ? a[i] : "";
    if (el != al) {
      bool attrs = i > static_cast<std::size_t>(screen.rows());
      return ::testing::AssertionFailure()
             << file << ": first difference in " << (attrs ? "attributes" : "characters") << " of row "
             << (attrs ? i - static_cast<std::size_t>(screen.rows()) - 1 : i) << "\n expected: " << el
             << "\n   actual: " << al << "\n\nwhole screen:\n" << actual;
    }
  }
  // Reached when the lines agree but the bytes do not, as when the last newline is missing, since
  // getline drops it.
  return ::testing::AssertionFailure() << file << " differs";
}

}  // namespace kit::testing
