#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/pod_buffer.hpp"

namespace kalvo {

// One sheet as text cells over the smallest rectangle holding every cell present.
// Storage is sparse (cells sorted by row and column, only rows that hold cells indexed), so
// memory follows the cells present while callers see the full rectangle: absent cells read
// as "". Texts of shared strings are not copied: the sheets of a workbook share that text.
class SheetData {
  // 12 bytes: a million rows of five columns keep their cells in 60 MB.
  struct StoredCell {
    uint32_t len;
    uint32_t ref_lo;
    uint16_t ref_hi;  // bits 32..46 of the offset; the top bit marks the shared text
    uint16_t col;

    static constexpr uint16_t kShared = 0x8000;
    bool shared() const noexcept { return (ref_hi & kShared) != 0; }
    // Offset into the sheet's own text, or into the shared text when shared().
    uint64_t ref() const noexcept {
      return (static_cast<uint64_t>(ref_hi & 0x7FFF) << 32) | ref_lo;
    }
    void set_ref(uint64_t offset, bool in_shared) noexcept {
      ref_lo = static_cast<uint32_t>(offset);
      ref_hi = static_cast<uint16_t>(((offset >> 32) & 0x7FFF) | (in_shared ? kShared : 0));
    }
  };
  struct StoredRow {
    uint32_t row;
    uint32_t first;  // index of its first cell; the next entry's first ends it
  };

 public:
  SheetData() = default;

  // Dense construction, for tests and small callers. Rows shorter than the longest are padded.
  static SheetData from_rows(const std::vector<std::vector<std::string>>& rows);

  size_t row_count() const noexcept { return row_count_; }
  size_t col_count() const noexcept { return col_count_; }
  bool empty() const noexcept { return row_count_ == 0; }

  // Text of the cell at (row, col) of the rectangle; "" outside stored cells.
  std::string_view cell(size_t row, size_t col) const noexcept;
  // The whole row padded to col_count().
  std::vector<std::string> row(size_t row) const;

  // Visits the stored cells of one row in column order: fn(col, text).
  template <typename Fn>
  void for_each_stored_cell(size_t row, Fn&& fn) const {
    auto [first, last] = row_range(row);
    for (const StoredCell *c = cells_.data() + first, *e = cells_.data() + last; c != e; ++c)
      fn(static_cast<size_t>(c->col), text_of(*c));
  }

  size_t stored_cell_count() const noexcept { return cells_.size(); }
  // The workbook's shared-string text that cell texts may view; null when none does. Holding
  // it keeps those views valid after the sheet is gone.
  const std::shared_ptr<const PodBuffer<char>>& shared_text() const noexcept { return shared_; }
  size_t text_bytes() const noexcept { return text_.size(); }

  // Collects cells. Cells may arrive in any order (the usual one, row by row and column by
  // column, costs nothing extra); a later cell at the same position replaces an earlier one.
  class Builder {
   public:
    void reserve(size_t cells, size_t text_bytes);
    // A cell at (row, col), counted from the rectangle's corner when finish() is given the
    // rectangle's size, or in sheet coordinates for finish_fitted(). Columns go up to 65535,
    // cells to 2^32 - 2 (std::length_error beyond).
    void add(uint32_t row, uint32_t col, std::string_view text);

    // The reader's path, without a temporary string per cell: append the cell's text to
    // text() and then commit it with the size text() had before.
    std::string& text() noexcept { return text_; }
    void commit(uint32_t row, uint32_t col, size_t text_start);
    // A cell holding shared string `index`, resolved by finish_fitted().
    void add_shared(uint32_t row, uint32_t col, uint32_t index);

    size_t cell_count() const noexcept { return cells_.size(); }
    // Appends the cells of `other` as if they had been added here after the present ones;
    // `other` gives up its memory as it goes.
    void append(Builder&& other);

    SheetData finish(size_t row_count, size_t col_count) &&;
    // The rectangle is fitted to the cells: its corner is the first row and the leftmost
    // column holding a cell. Shared string i is [starts[i], starts[i + 1]) of `shared_text`;
    // returns false (and leaves `out` alone) when an index is out of range.
    bool finish_fitted(std::shared_ptr<const PodBuffer<char>> shared_text,
                       std::span<const uint64_t> shared_starts, SheetData& out) &&;

   private:
    void place(uint32_t row, uint32_t col, StoredCell cell);
    void sort_cells();
    void flush_text();
    uint64_t text_size() const noexcept { return flushed_.size() + text_.size(); }

    // Cell texts collect in text_, which moves into flushed_ each time it fills, so that the
    // text grows without being copied whole and the chunk stays small.
    std::string text_;
    PodBuffer<char> flushed_;
    PodBuffer<StoredCell> cells_;    // a shared cell holds its string's index until resolved
    PodBuffer<StoredRow> rows_;      // while in order
    PodBuffer<uint32_t> cell_rows_;  // row of every cell, once out of order
    bool ordered_ = true;
    bool has_shared_ = false;
    uint32_t last_row_ = 0;
    uint32_t last_col_ = 0;
    uint32_t min_col_ = UINT32_MAX;
    uint32_t max_col_ = 0;
  };

 private:
  std::pair<uint64_t, uint64_t> row_range(size_t row) const noexcept;

  std::string_view text_of(const StoredCell& c) const noexcept {
    const char* base = c.shared() ? shared_->data() : text_.data();
    return std::string_view(base + c.ref(), c.len);
  }

  size_t row_count_ = 0;
  size_t col_count_ = 0;
  PodBuffer<char> text_;
  std::shared_ptr<const PodBuffer<char>> shared_;
  PodBuffer<StoredCell> cells_;
  PodBuffer<StoredRow> rows_;  // stored rows, ascending, plus an end marker
};

}  // namespace kalvo
