#include "base/mapped_memory.hpp"

#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kalvo {

#ifdef __linux__

void* map_memory(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void* remap_memory(void* p, size_t old_bytes, size_t new_bytes) {
  void* q = mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) throw std::bad_alloc();
  return q;
}

void unmap_memory(void* p, size_t bytes) noexcept { munmap(p, bytes); }

#else

void* map_memory(size_t) { throw std::bad_alloc(); }
void* remap_memory(void*, size_t, size_t) { throw std::bad_alloc(); }
void unmap_memory(void*, size_t) noexcept {}

#endif

}  // namespace kalvo
