#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/tree.hpp"

namespace kalvo {

// A set of views into texts that outlive it (cells of a workbook held by the caller), for
// finding repeated codes: open addressing in one array, so a million codes cost one
// allocation instead of one per code.
class ViewSet {
 public:
  void reserve(size_t n) {
    size_t slots = 16;
    while (slots < 2 * n) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
  }

  // Adds `text` unless it is there; returns whether it was added.
  bool insert(std::string_view text) {
    if (2 * (size_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    std::string_view& slot = slots_[find_slot(slots_, text)];
    if (slot.data() != nullptr) return false;
    slot = text.data() ? text : std::string_view(kEmpty, 0);
    ++size_;
    return true;
  }

  bool contains(std::string_view text) const {
    return !slots_.empty() && slots_[find_slot(slots_, text)].data() != nullptr;
  }
  size_t size() const noexcept { return size_; }

 private:
  static constexpr char kEmpty[1] = "";  // an empty text is present, not a free slot

  // The slot holding `text`, or the free one where it would go.
  static size_t find_slot(const std::vector<std::string_view>& slots, std::string_view text) {
    const size_t mask = slots.size() - 1;
    for (size_t i = hash_text(text) & mask;; i = (i + 1) & mask) {
      if (slots[i].data() == nullptr || slots[i] == text) return i;
    }
  }

  void rehash(size_t slots) {
    std::vector<std::string_view> next(slots);
    for (auto v : slots_)
      if (v.data() != nullptr) next[find_slot(next, v)] = v;
    slots_ = std::move(next);
  }

  std::vector<std::string_view> slots_;  // data() null: free
  size_t size_ = 0;
};

}  // namespace kalvo
