#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kalvo {

namespace detail {

// Storage for PodBuffer. Blocks of at least kMappedBytes are mapped straight from the kernel,
// so that growing or shrinking one moves page tables instead of copying the bytes and a
// doubled capacity costs address space, not memory; smaller ones come from malloc.
inline constexpr size_t kMappedBytes = size_t{1} << 20;
// The capacity in bytes a request of `bytes` gets (whole pages once mapped).
size_t pod_capacity(size_t bytes) noexcept;
// Gives back the whole pages among the first `bytes` of a block of `cap` bytes, when mapped.
void pod_discard(void* p, size_t cap, size_t bytes) noexcept;
// Moves the first `used` bytes of a block of `old_cap` bytes (nullptr when 0) into one of
// `new_cap` bytes, a value pod_capacity() returned. Throws std::bad_alloc.
void* pod_resize(void* p, size_t old_cap, size_t used, size_t new_cap);
void pod_free(void* p, size_t cap) noexcept;

}  // namespace detail

// A growable array of trivially copyable values for the large tables of a loaded workbook.
// Unlike std::vector, a large buffer grows and shrinks without a second copy of its contents
// alive, so filling one and fitting it afterwards peaks at its final size.
template <typename T>
class PodBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodBuffer() = default;
  PodBuffer(const PodBuffer& o) { append(o.data_, o.size_); }
  PodBuffer(PodBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        cap_bytes_(std::exchange(o.cap_bytes_, 0)) {}
  PodBuffer& operator=(const PodBuffer& o) {
    if (this != &o) {
      clear();
      append(o.data_, o.size_);
    }
    return *this;
  }
  PodBuffer& operator=(PodBuffer&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      cap_bytes_ = std::exchange(o.cap_bytes_, 0);
    }
    return *this;
  }
  ~PodBuffer() { detail::pod_free(data_, cap_bytes_); }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_t capacity() const noexcept { return cap_bytes_ / sizeof(T); }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](size_t i) noexcept { return data_[i]; }
  const T& operator[](size_t i) const noexcept { return data_[i]; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  void push_back(const T& v) {
    if (size_ == capacity()) grow(size_ + 1);
    data_[size_++] = v;
  }
  void append(const T* p, size_t n) {
    if (n == 0) return;
    if (capacity() - size_ < n) grow(size_ + n);
    std::memcpy(static_cast<void*>(data_ + size_), p, n * sizeof(T));
    size_ += n;
  }
  void reserve(size_t n) {
    if (n > capacity()) set_capacity(n);
  }
  // Shrinking keeps the first n values; growing adds zeroed ones.
  void resize(size_t n) {
    if (n > size_) {
      reserve(n);
      std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
    }
    size_ = n;
  }
  void clear() noexcept { size_ = 0; }
  // Gives back the capacity beyond the values held (for a large buffer, without copying).
  void shrink_to_fit() {
    if (detail::pod_capacity(size_ * sizeof(T)) < cap_bytes_) set_capacity(size_);
  }
  // For values before `n` that are read no more: a large buffer gives back the whole pages
  // they fill, which read as zeros from then on; the buffer keeps its size.
  void discard_front(size_t n) noexcept {
    detail::pod_discard(data_, cap_bytes_, (n < size_ ? n : size_) * sizeof(T));
  }
  // Empties the buffer and returns its memory at once.
  void release() noexcept {
    detail::pod_free(data_, cap_bytes_);
    data_ = nullptr;
    size_ = 0;
    cap_bytes_ = 0;
  }

 private:
  void grow(size_t needed) {
    if (needed > max_count()) throw std::bad_alloc();
    size_t cap = capacity();
    size_t want = cap > max_count() / 2 ? max_count() : cap * 2;
    set_capacity(want < needed ? needed : (want < 16 ? 16 : want));
  }
  void set_capacity(size_t n) {
    if (n > max_count()) throw std::bad_alloc();
    const size_t bytes = detail::pod_capacity(n * sizeof(T));
    data_ = static_cast<T*>(detail::pod_resize(data_, cap_bytes_, size_ * sizeof(T), bytes));
    cap_bytes_ = bytes;
  }
  static constexpr size_t max_count() noexcept { return (size_t{1} << 47) / sizeof(T); }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_bytes_ = 0;
};

}  // namespace kalvo
