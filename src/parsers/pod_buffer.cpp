#include "parsers/pod_buffer.hpp"

#include <cstdlib>

#include "base/mapped_memory.hpp"

namespace kalvo::detail {

namespace {

// Blocks this large are mapped where mappings can grow in place; the rest come from malloc.
bool mapped(size_t cap) noexcept { return kGrowableMappings && cap >= kMappedBytes; }

void* checked_realloc(void* p, size_t bytes) {
  void* q = std::realloc(p, bytes);
  if (!q) throw std::bad_alloc();
  return q;
}

}  // namespace

size_t pod_capacity(size_t bytes) noexcept {
  if (mapped(bytes)) {
    const size_t page = mapping_page();
    return (bytes + page - 1) / page * page;
  }
  return bytes;
}

void* pod_resize(void* p, size_t old_cap, size_t used, size_t new_cap) {
  if (new_cap == 0) {
    pod_free(p, old_cap);
    return nullptr;
  }
  if (used > new_cap) used = new_cap;
  const bool was = p != nullptr && mapped(old_cap), will = mapped(new_cap);
  if (was && will) return remap_memory(p, old_cap, new_cap);
  if (will) {
    void* q = map_memory(new_cap);
    if (used) std::memcpy(q, p, used);
    std::free(p);
    return q;
  }
  if (was) {
    void* q = checked_realloc(nullptr, new_cap);
    std::memcpy(q, p, used);
    unmap_memory(p, old_cap);
    return q;
  }
  return checked_realloc(p, new_cap);
}

void pod_discard(void* p, size_t cap, size_t bytes) noexcept {
  if (p && mapped(cap)) discard_memory(p, bytes);
}

void pod_free(void* p, size_t cap) noexcept {
  if (!p) return;
  if (mapped(cap)) {
    unmap_memory(p, cap);
    return;
  }
  std::free(p);
}

}  // namespace kalvo::detail
