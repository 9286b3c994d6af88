#include "parsers/pod_buffer.hpp"

#include <cstdlib>

// Under a sanitizer every block comes from its allocator, which then checks the accesses.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KALVO_POD_MALLOC_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KALVO_POD_MALLOC_ONLY 1
#endif
#endif

#if !defined(KALVO_POD_MALLOC_ONLY) && defined(__linux__)
#define KALVO_POD_MAPPED 1
#include <sys/mman.h>
#endif

namespace kalvo::detail {

namespace {

#ifdef KALVO_POD_MAPPED
constexpr size_t kPage = 4096;  // mapped sizes are rounded to this; mmap accepts any multiple

bool mapped(size_t cap) noexcept { return cap >= kMappedBytes; }

void* map(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}
#endif

void* checked_realloc(void* p, size_t bytes) {
  void* q = std::realloc(p, bytes);
  if (!q) throw std::bad_alloc();
  return q;
}

}  // namespace

size_t pod_capacity(size_t bytes) noexcept {
#ifdef KALVO_POD_MAPPED
  if (mapped(bytes)) return (bytes + kPage - 1) / kPage * kPage;
#endif
  return bytes;
}

void* pod_resize(void* p, size_t old_cap, size_t used, size_t new_cap) {
  if (new_cap == 0) {
    pod_free(p, old_cap);
    return nullptr;
  }
  if (used > new_cap) used = new_cap;
#ifdef KALVO_POD_MAPPED
  const bool was = p != nullptr && mapped(old_cap), will = mapped(new_cap);
  if (was && will) {
    void* q = mremap(p, old_cap, new_cap, MREMAP_MAYMOVE);
    if (q == MAP_FAILED) throw std::bad_alloc();
    return q;
  }
  if (will) {
    void* q = map(new_cap);
    if (used) std::memcpy(q, p, used);
    std::free(p);
    return q;
  }
  if (was) {
    void* q = checked_realloc(nullptr, new_cap);
    std::memcpy(q, p, used);
    munmap(p, old_cap);
    return q;
  }
#else
  (void)old_cap;
  (void)used;
#endif
  return checked_realloc(p, new_cap);
}

void pod_free(void* p, size_t cap) noexcept {
  if (!p) return;
#ifdef KALVO_POD_MAPPED
  if (mapped(cap)) {
    munmap(p, cap);
    return;
  }
#else
  (void)cap;
#endif
  std::free(p);
}

}  // namespace kalvo::detail
