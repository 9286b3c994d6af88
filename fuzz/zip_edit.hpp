#pragma once

// Unpacking and repacking of zip packages for the fuzzers' mutators and the seed generator:
// the mutators change a part's content and write a valid package again, so the reader gets
// past the container and its checksums.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalvo::fuzz {

struct ZipEntry {
  std::string name;
  std::string data;
  bool deflate = true;
  // Written as the uncompressed size in the headers when set; the real size otherwise.
  // A small lie here is how a bomb hides its size.
  bool lie_about_size = false;
  uint32_t claimed_size = 0;
};

// The entries of the package in `bytes`, each at most `max_entry` bytes once inflated.
// False when the bytes are no zip package libzip can read.
bool unpack_zip(const uint8_t* bytes, size_t size, std::vector<ZipEntry>& out,
                size_t max_entry = size_t{8} << 20);

// A package holding `entries` in order (no zip64, no extra fields).
std::string pack_zip(const std::vector<ZipEntry>& entries);

}  // namespace kalvo::fuzz
