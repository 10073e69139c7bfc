// SPDX-License-Identifier: MIT
// Preloaded into a program under test (LD_PRELOAD): once the file that
// VARNEL_TEST_FAIL_NEW names exists, the program's own allocations fail,
// as when memory runs out, while the shared C libraries it draws and reads
// with (libc, ncurses) go on allocating.
//
// Two ways in, for the two ways the C++ runtime is linked. A shared one
// (or a sanitizer's) binds operator new here, and it throws std::bad_alloc.
// One linked into the program binds only its calls to malloc here: those
// made from the program's own code return null, so its operator new throws.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool out_of_memory() {
  const char* flag = std::getenv("VARNEL_TEST_FAIL_NEW");
  return flag != nullptr && access(flag, F_OK) == 0;
}

// ---- where the program's code is

std::uintptr_t program_begin = 0;
std::uintptr_t program_end = 0;

int find_program(dl_phdr_info* info, std::size_t, void*) {
  // The first object listed is the program itself; its code is the loaded
  // segments that may be executed.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    const std::uintptr_t end = begin + ph.p_memsz;
    if (program_begin == 0 || begin < program_begin) program_begin = begin;
    if (end > program_end) program_end = end;
  }
  return 1;
}

__attribute__((constructor)) void find_program_code() { dl_iterate_phdr(find_program, nullptr); }

// A call made from the program's own code, once memory is to run out.
bool fails(const void* caller) {
  const auto at = reinterpret_cast<std::uintptr_t>(caller);
  return at >= program_begin && at < program_end && out_of_memory();
}

// ---- the real allocator, found on first use

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);

Malloc real_malloc = nullptr;
Calloc real_calloc = nullptr;
Realloc real_realloc = nullptr;
Free real_free = nullptr;
bool ready = false;
bool looking_up = false;

// dlsym may allocate while the real allocator is being looked up: those
// few blocks come from here, zeroed, each after a header with its size, and
// are never reused.
constexpr std::size_t header = alignof(std::max_align_t);
alignas(std::max_align_t) unsigned char early[8192];
std::size_t early_used = 0;

void* early_allocate(std::size_t n) {
  const std::size_t rounded = (n + header - 1) / header * header;
  if (n > sizeof early || header + rounded > sizeof early - early_used) {
    errno = ENOMEM;
    return nullptr;
  }
  unsigned char* block = early + early_used;
  std::memcpy(block, &n, sizeof n);
  early_used += header + rounded;
  return block + header;
}

bool is_early(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return b >= early && b < early + sizeof early;
}

std::size_t early_size(const void* p) {
  std::size_t n;
  std::memcpy(&n, static_cast<const unsigned char*>(p) - header, sizeof n);
  return n;
}

// An early block moved to a new one of n bytes (made by get).
template <class Get>
void* move_early(void* p, std::size_t n, Get get) {
  void* q = get(n);
  if (q != nullptr) std::memcpy(q, p, std::min(n, early_size(p)));
  return q;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// False while the lookup is under way (a call from inside dlsym).
bool look_up() {
  if (ready) return true;
  if (looking_up) return false;
  looking_up = true;
  real_malloc = next<Malloc>("malloc");
  real_calloc = next<Calloc>("calloc");
  real_realloc = next<Realloc>("realloc");
  real_free = next<Free>("free");
  looking_up = false;
  ready = real_malloc && real_calloc && real_realloc && real_free;
  if (!ready) std::abort();
  return true;
}

void* allocate(std::size_t n) {
  if (out_of_memory()) throw std::bad_alloc();
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

extern "C" {

void* malloc(std::size_t n) noexcept {
  if (!look_up()) return early_allocate(n);
  if (fails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return real_malloc(n);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  if (!look_up()) {
    if (size != 0 && count > SIZE_MAX / size) {
      errno = ENOMEM;
      return nullptr;
    }
    return early_allocate(count * size);
  }
  if (fails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return real_calloc(count, size);
}

void* realloc(void* p, std::size_t n) noexcept {
  if (!look_up()) {
    if (p == nullptr) return early_allocate(n);
    if (!is_early(p)) {
      errno = ENOMEM;
      return nullptr;
    }
    return move_early(p, n, early_allocate);
  }
  if (fails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  if (is_early(p)) return move_early(p, n, real_malloc);
  return real_realloc(p, n);
}

void free(void* p) noexcept {
  if (p == nullptr || is_early(p)) return;
  if (look_up()) real_free(p);
}

}  // extern "C"

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
