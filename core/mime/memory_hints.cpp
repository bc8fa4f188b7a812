/*
 * Shrinks a large buffer to its whole 2 MB pages and advises the kernel about them.
 */
#include "core/mime/memory_hints.h"

#include <sys/mman.h>

#include <cstdint>

namespace parlivo::mime {

void adviseLargeBuffer(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  if (!data || size < kLargeBufferBytes) return;
  constexpr uintptr_t kHuge = 2u * 1024 * 1024;
  // Start rounds up and end rounds down, so memory outside the buffer is never advised.
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace parlivo::mime
