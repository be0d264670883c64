#include "platform/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace sv::platform {

void Prefault(void* data, size_t size) {
  if (size == 0) return;
  // Asked each time: the C library answers from memory, while a saved copy
  // would cost its first caller two page faults on a page of its own.
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto from = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  auto to = (reinterpret_cast<uintptr_t>(data) + size + page - 1) & ~(page - 1);
  // Linux 5.14 and later; older kernels refuse the advice and nothing changes.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

void PreferLargePages(void* data, size_t size) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  if (size < 2 * kLarge) return;
  auto from = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  auto to = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace sv::platform
