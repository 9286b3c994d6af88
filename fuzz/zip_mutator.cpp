// libFuzzer mutators for inputs that are zip packages: most mutations unpack the package,
// change one part (its bytes, its name, its compression or its claimed size) and pack it again
// with valid checksums, so the mutated XML reaches the workbook reader. Some mutate the raw
// bytes, to exercise the container itself.
#include <algorithm>
#include <cstring>
#include <random>

#include "zip_edit.hpp"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace kalvo::fuzz {
namespace {

constexpr size_t kMaxPart = size_t{1} << 20;

size_t pick_part(const std::vector<ZipEntry>& entries, std::minstd_rand& rng) {
  if (rng() % 2 == 0) {
    std::vector<size_t> cells;
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& n = entries[i].name;
      if (n.find("worksheets/") != std::string::npos ||
          n.find("sharedStrings") != std::string::npos)
        cells.push_back(i);
    }
    if (!cells.empty()) return cells[rng() % cells.size()];
  }
  return rng() % entries.size();
}

void mutate_text(std::string& s, size_t max_size) {
  const size_t cap = std::min(kMaxPart, std::max(s.size() * 2 + 64, max_size));
  std::string buf = s;
  buf.resize(cap);
  size_t n = LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(buf.data()), s.size(), cap);
  buf.resize(n);
  s = std::move(buf);
}

size_t emit(std::vector<ZipEntry>& entries, uint8_t* data, size_t max_size) {
  std::string out = pack_zip(entries);
  if (out.size() > max_size) {
    for (auto& e : entries) e.deflate = true;
    out = pack_zip(entries);
  }
  if (out.size() > max_size) return 0;
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

}  // namespace
}  // namespace kalvo::fuzz

using namespace kalvo::fuzz;

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  std::minstd_rand rng(seed);
  std::vector<ZipEntry> entries;
  if (rng() % 12 == 0 || !unpack_zip(data, size, entries, kMaxPart) || entries.empty())
    return LLVMFuzzerMutate(data, size, max_size);

  const unsigned action = rng() % 100;
  const size_t i = pick_part(entries, rng);
  if (action < 74) {
    mutate_text(entries[i].data, max_size);
  } else if (action < 79) {
    if (entries.size() > 1) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  } else if (action < 84) {
    // A second part under a near name, or the same name twice.
    ZipEntry copy = entries[i];
    if (rng() % 2) copy.name += std::to_string(rng() % 4);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(rng() % (entries.size() + 1)),
                   std::move(copy));
  } else if (action < 88) {
    std::swap(entries[i].name, entries[rng() % entries.size()].name);
  } else if (action < 93) {
    entries[i].deflate = !entries[i].deflate;
  } else if (action < 95) {
    entries[i].lie_about_size = true;
    entries[i].claimed_size = static_cast<uint32_t>(rng() % (entries[i].data.size() + 1));
  } else {
    mutate_text(entries[i].name, 256);
  }
  size_t n = emit(entries, data, max_size);
  return n ? n : LLVMFuzzerMutate(data, size, max_size);
}

// Crosses two packages: the first one's parts with one part taken from the second, whole or
// spliced with the first one's part of the same name.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t max_out_size, unsigned int seed) {
  std::minstd_rand rng(seed);
  std::vector<ZipEntry> a, b;
  if (!unpack_zip(data1, size1, a, kMaxPart) || !unpack_zip(data2, size2, b, kMaxPart) ||
      a.empty() || b.empty())
    return 0;
  const ZipEntry& from = b[rng() % b.size()];
  auto same =
      std::find_if(a.begin(), a.end(), [&](const ZipEntry& e) { return e.name == from.name; });
  if (same != a.end() && rng() % 2) {
    size_t cut_a = same->data.empty() ? 0 : rng() % same->data.size();
    size_t cut_b = from.data.empty() ? 0 : rng() % from.data.size();
    same->data = same->data.substr(0, cut_a) + from.data.substr(cut_b);
  } else if (same != a.end()) {
    same->data = from.data;
  } else {
    a.push_back(from);
  }
  return emit(a, out, max_out_size);
}
