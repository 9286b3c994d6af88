#pragma once

#include <cstddef>

namespace kalvo {

// Anonymous memory straight from the kernel that grows without copying (Linux's mremap). Where
// that is missing (other systems, or under a sanitizer, whose allocator must see every block)
// kGrowableMappings is false and the functions are not to be called.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KALVO_SANITIZED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KALVO_SANITIZED_MEMORY 1
#endif
#endif
#if defined(__linux__) && !defined(KALVO_SANITIZED_MEMORY)
inline constexpr bool kGrowableMappings = true;
#else
inline constexpr bool kGrowableMappings = false;
#endif

// Sizes are rounded up to this by the caller.
inline constexpr size_t kMappingPage = 4096;

// Each throws std::bad_alloc when the kernel refuses.
void* map_memory(size_t bytes);
void* remap_memory(void* p, size_t old_bytes, size_t new_bytes);
void unmap_memory(void* p, size_t bytes) noexcept;

}  // namespace kalvo
