#include "core/pages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace railvane {

namespace {

// Below this a block is a few pages: the faults cost less than the call.
constexpr size_t kWorthwhile = 64 * 1024;

}  // namespace

void populate_pages(void* data, size_t bytes) {
#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse
#endif
  if (data == nullptr || bytes < kWorthwhile) return;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + page - 1) & ~(page - 1);
  const uintptr_t last = (begin + bytes) & ~(page - 1);
  if (first >= last) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first,
                  MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace railvane
