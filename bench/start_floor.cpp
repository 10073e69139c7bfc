// SPDX-License-Identifier: MIT
// A process that exits at once: what starting any program costs. Built
// twice, on the C library alone and with the shared C++ runtime loaded,
// so that the loading of the runtime shows on its own.
#include <cstdlib>
#ifdef WITH_CXX_RUNTIME
#include <string>
#endif

int main(int argc, char** argv) {
#ifdef WITH_CXX_RUNTIME
  // A use of the runtime, so that the linker keeps it.
  const std::string name(argc > 0 ? argv[0] : "");
  return name.empty() ? EXIT_FAILURE : EXIT_SUCCESS;
#else
  return argc > 0 && argv[0] != nullptr ? EXIT_SUCCESS : EXIT_FAILURE;
#endif
}
