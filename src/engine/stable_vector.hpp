#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace kalvo {

// A sequence that grows in blocks of fixed size, so its elements never move: references
// stay valid as elements are added, and indexing costs a shift and a mask.
template <class T, size_t kBlockShift = 10>
class StableVector {
  static constexpr size_t kBlock = size_t{1} << kBlockShift;

 public:
  StableVector() = default;
  StableVector(const StableVector& other) { *this = other; }
  StableVector(StableVector&&) noexcept = default;
  StableVector& operator=(StableVector&&) noexcept = default;
  StableVector& operator=(const StableVector& other) {
    if (this == &other) return *this;
    clear();
    for (const T& v : other) emplace_back(v);
    return *this;
  }
  ~StableVector() = default;

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](size_t i) noexcept { return blocks_[i >> kBlockShift][i & (kBlock - 1)]; }
  const T& operator[](size_t i) const noexcept {
    return blocks_[i >> kBlockShift][i & (kBlock - 1)];
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if ((size_ & (kBlock - 1)) == 0 && (size_ >> kBlockShift) == blocks_.size())
      blocks_.push_back(std::make_unique<T[]>(kBlock));
    T& slot = (*this)[size_];
    slot = T(std::forward<Args>(args)...);
    ++size_;
    return slot;
  }

  void clear() noexcept {
    blocks_.clear();
    size_ = 0;
  }

  template <class Owner, class Value>
  class basic_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    basic_iterator() = default;
    basic_iterator(Owner* owner, size_t i) : owner_(owner), i_(i) {}
    reference operator*() const { return (*owner_)[i_]; }
    pointer operator->() const { return &(*owner_)[i_]; }
    basic_iterator& operator++() {
      ++i_;
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const basic_iterator& a, const basic_iterator& b) noexcept {
      return a.i_ == b.i_;
    }

   private:
    Owner* owner_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = basic_iterator<StableVector, T>;
  using const_iterator = basic_iterator<const StableVector, const T>;

  iterator begin() noexcept { return {this, 0}; }
  iterator end() noexcept { return {this, size_}; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size_}; }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

}  // namespace kalvo
