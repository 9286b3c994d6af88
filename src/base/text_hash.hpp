#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kalvo {

// The key of the text hash: codes come from a workbook that may be crafted, and an unkeyed
// hash lets a file choose codes that all fall in one slot, making each insertion a walk over
// all the others. With SipHash under a key drawn once per process from the system's random
// source, such codes cannot be chosen in advance.
struct HashKey {
  unsigned char bytes[16];
};
const HashKey& process_hash_key() noexcept;

// SipHash-2-4 of the text under `key`.
uint64_t hash_text(std::string_view s, const HashKey& key) noexcept;
inline uint64_t hash_text(std::string_view s) noexcept { return hash_text(s, process_hash_key()); }

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return hash_text(s); }
};

}  // namespace kalvo
