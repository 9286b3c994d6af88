#pragma once

#include <cstddef>

namespace kalvo {

// Anonymous memory straight from the kernel that grows without copying (Linux's mremap). Where
// that is missing (other systems, or in a file built with a sanitizer whose allocator must see
// every block) kGrowableMappings is false and the functions are not to be called. Not inline:
// each file keeps its own value, so that the build may leave one file out of such a sanitizer
// (the growable buffers, which then run as shipped under the undefined-behaviour checks).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KALVO_SANITIZED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KALVO_SANITIZED_MEMORY 1
#endif
#endif
#if defined(__linux__) && !defined(KALVO_SANITIZED_MEMORY)
constexpr bool kGrowableMappings = true;
#else
constexpr bool kGrowableMappings = false;
#endif

// The system's page size, to which mapping sizes are rounded up by the caller: 4 KiB on most
// machines, 16 or 64 KiB on some.
size_t mapping_page() noexcept;

// Each throws std::bad_alloc when the kernel refuses.
void* map_memory(size_t bytes);
void* remap_memory(void* p, size_t old_bytes, size_t new_bytes);
void unmap_memory(void* p, size_t bytes) noexcept;
// Gives the whole pages of [p, p + bytes) inside a mapping back to the system, which reads
// them as zeros from then on; nothing where kGrowableMappings is false.
void discard_memory(void* p, size_t bytes) noexcept;

// Memory for one large block written once from start to end (an inflated part): backed by
// huge pages where the kernel gives them on request, so that filling it takes a fault per
// 2 MiB rather than per 4 KiB, each of which would also contend with other threads' mappings.
// `bytes` is rounded up to huge_mapping_size(bytes), the size to unmap.
inline constexpr size_t kHugePage = size_t{2} << 20;
inline constexpr size_t huge_mapping_size(size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
void* map_huge_memory(size_t bytes);

}  // namespace kalvo
