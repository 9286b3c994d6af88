#pragma once

// Codes crafted to collide: every one has the same value under the text hash the tree used
// before it was keyed (eight bytes a step, each folded in by one multiply and a shift), and
// the collision holds whatever value that hash starts from, so a seed alone would not stop
// it. Flipping bit 63 of one word flips bit 63 of the product (the multiplier is odd) and,
// after the shift by 29, bits 63 and 34; the same flips in the next word cancel them. Each
// pair of words can be flipped or not, so 15 pairs give 32,768 codes of 240 bytes.
// Header-only: the benchmarks use it too.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo::test {

// The earlier hash, as an attacker models it; `start` is any seed folded into its first state.
inline uint64_t unkeyed_fold_hash(std::string_view s, uint64_t start = 0) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  auto fold = [](uint64_t h, uint64_t w) {
    h = (h ^ w) * kMul;
    return h ^ (h >> 29);
  };
  uint64_t h = 0xA0761D6478BD642Full ^ s.size() ^ start;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = fold(h, w);
  }
  // The codes below are whole words; a tail is folded as a zero-padded word.
  if (i < s.size()) {
    uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = fold(h, w);
  }
  return fold(h, kMul) ^ (h >> 32);
}

// The first `count` (at most 2^15) colliding codes; none holds a separator ('_' or '.').
inline std::vector<std::string> colliding_codes(size_t count) {
  constexpr int kPairs = 15;
  std::vector<std::string> out;
  out.reserve(count);
  for (uint32_t pattern = 0; out.size() < count && pattern < (1u << kPairs); ++pattern) {
    std::string code;
    for (int p = 0; p < kPairs; ++p) {
      char first[9] = "ABCDEFGH", second[9] = "IJKLMNOP";
      first[0] = static_cast<char>('A' + p);  // pairs differ from each other
      if (pattern >> p & 1) {
        first[7] = static_cast<char>(first[7] ^ 0x80);    // bit 63
        second[7] = static_cast<char>(second[7] ^ 0x80);  // bit 63
        second[4] = static_cast<char>(second[4] ^ 0x04);  // bit 34
      }
      code.append(first, 8).append(second, 8);
    }
    out.push_back(std::move(code));
  }
  return out;
}

// As many ordinary codes of the same length, for comparison.
inline std::vector<std::string> ordinary_codes(size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string code = "Pr" + std::to_string(i);
    code.resize(240, 'x');
    out.push_back(std::move(code));
  }
  return out;
}

}  // namespace kalvo::test
