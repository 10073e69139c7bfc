// SPDX-License-Identifier: MIT
// Preloaded into a program under test (LD_PRELOAD): once the file that
// VARNEL_TEST_FAIL_NEW names exists, every operator new fails with
// std::bad_alloc, as when memory runs out.
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {

bool out_of_memory() {
  const char* flag = std::getenv("VARNEL_TEST_FAIL_NEW");
  return flag != nullptr && access(flag, F_OK) == 0;
}

void* allocate(std::size_t n) {
  if (out_of_memory()) throw std::bad_alloc();
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
