#include "base/text_hash.hpp"

#include <sodium.h>

#include <cstring>

namespace kalvo {

const HashKey& process_hash_key() noexcept {
  static const HashKey key = [] {
    HashKey k;
    // Sets up the random source; randombytes_buf falls back on its own if this fails.
    [[maybe_unused]] const int ready = sodium_init();
    randombytes_buf(k.bytes, sizeof k.bytes);
    return k;
  }();
  return key;
}

uint64_t hash_text(std::string_view s, const HashKey& key) noexcept {
  static_assert(crypto_shorthash_BYTES == 8 && crypto_shorthash_KEYBYTES == sizeof key.bytes);
  unsigned char out[8];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(s.data()), s.size(), key.bytes);
  uint64_t h;
  std::memcpy(&h, out, 8);
  return h;
}

}  // namespace kalvo
