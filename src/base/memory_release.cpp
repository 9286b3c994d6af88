#include "base/memory_release.hpp"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

// Under a sanitizer the allocator is the sanitizer's own: glibc's arenas are never set up and
// malloc_trim would walk uninitialised state.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KALVO_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KALVO_SANITIZED_ALLOCATOR 1
#endif
#endif

// KALVO_NO_MEMORY_RELEASE builds the variant that bench/memory-release compares against.
#if defined(__GLIBC__) && !defined(KALVO_SANITIZED_ALLOCATOR) && !defined(KALVO_NO_MEMORY_RELEASE)
#define KALVO_TRIM_WITH_GLIBC 1
#include <malloc.h>
#endif

namespace kalvo {

void release_free_memory() noexcept {
#ifdef KALVO_TRIM_WITH_GLIBC
  malloc_trim(0);
#endif
}

void keep_heap_for_one_command() noexcept {
#ifdef KALVO_TRIM_WITH_GLIBC
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

}  // namespace kalvo
