#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// One sheet as text cells over the smallest rectangle holding every cell present.
// Storage is sparse (one text arena, cells sorted by row and column), so memory follows the
// cells present while callers see the full rectangle: absent cells read as "".
class SheetData {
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
    if (row >= row_count_) return;
    for (uint64_t i = row_start_[row], e = row_start_[row + 1]; i < e; ++i) {
      fn(static_cast<size_t>(cells_[i].col), text_of(cells_[i]));
    }
  }

  size_t stored_cell_count() const noexcept { return cells_.size(); }
  size_t text_bytes() const noexcept { return text_.size(); }

  // Used by the reader: cells arrive in row order, then column order, positions relative to
  // the rectangle's corner (row 0, column 0).
  class Builder {
   public:
    void reserve(size_t cells, size_t text_bytes);
    void add(uint32_t row, uint32_t col, std::string_view text);
    SheetData finish(size_t row_count, size_t col_count) &&;

   private:
    std::string text_;
    std::vector<uint32_t> rows_;
    std::vector<uint32_t> cols_;
    std::vector<uint32_t> lens_;
  };

 private:
  struct StoredCell {
    uint32_t col;
    uint32_t len;
    uint64_t offset;
  };

  std::string_view text_of(const StoredCell& c) const noexcept {
    return std::string_view(text_.data() + c.offset, c.len);
  }

  size_t row_count_ = 0;
  size_t col_count_ = 0;
  std::string text_;
  std::vector<StoredCell> cells_;
  std::vector<uint64_t> row_start_;  // row_count_ + 1 entries into cells_
};

}  // namespace kalvo
