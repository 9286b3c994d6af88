#include "base/mapped_memory.hpp"

#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kalvo {

#ifdef __linux__

size_t mapping_page() noexcept {
  static const size_t page = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return page;
}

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

void discard_memory(void* p, size_t bytes) noexcept {
  const uintptr_t page = mapping_page(), at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t begin = (at + page - 1) / page * page, end = (at + bytes) / page * page;
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void* map_huge_memory(size_t bytes) {
  const size_t size = huge_mapping_size(bytes);
  // Mapped a huge page over, then trimmed to a huge page boundary on both sides.
  char* p = static_cast<char*>(map_memory(size + kHugePage));
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  char* aligned = p + ((kHugePage - at % kHugePage) % kHugePage);
  if (aligned > p) munmap(p, static_cast<size_t>(aligned - p));
  const size_t after = static_cast<size_t>(p + size + kHugePage - (aligned + size));
  if (after) munmap(aligned + size, after);
  madvise(aligned, size, MADV_HUGEPAGE);  // only advice: without it, ordinary pages
  return aligned;
}

#else

size_t mapping_page() noexcept { return 4096; }
void* map_memory(size_t) { throw std::bad_alloc(); }
void* remap_memory(void*, size_t, size_t) { throw std::bad_alloc(); }
void unmap_memory(void*, size_t) noexcept {}
void discard_memory(void*, size_t) noexcept {}
void* map_huge_memory(size_t) { throw std::bad_alloc(); }

#endif

}  // namespace kalvo
