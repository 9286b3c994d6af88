#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/pod_buffer.hpp"
#include "parsers/text_length.hpp"

namespace kalvo {

// The shared strings of a workbook, one after another in `text`, each behind its length
// (text_length.hpp). Only every 16th string's offset is kept: a lookup steps over at most
// 15 lengths, and the table costs about a byte a string beyond its text. Offsets are
// 32-bit: the table is read from one part, which the reader's limits keep far below 4 GiB.
struct SharedTexts {
  static constexpr size_t kStride = 16;
  PodBuffer<char> text;
  PodBuffer<uint32_t> every_16th;  // offset of strings 0, 16, 32, ...
  size_t strings = 0;

  size_t count() const noexcept { return strings; }
  std::string_view at(size_t i) const noexcept {
    const char* p = text.data() + every_16th[i / kStride];
    size_t len;
    for (size_t k = i % kStride; k > 0; --k) p = get_text_length(p, len) + len;
    p = get_text_length(p, len);
    return std::string_view(p, len);
  }
  // Appends a string whose length and text are already at `offset` of `text`.
  void note(uint64_t offset) {
    if (strings % kStride == 0) every_16th.push_back(static_cast<uint32_t>(offset));
    ++strings;
  }
  // Appends a string with its length.
  void add(std::string_view s);
  // Recounts the strings of `text` and their offsets.
  void reindex();
};

// One sheet as text cells over the smallest rectangle holding every cell present.
// Storage is sparse (cells sorted by row and column, only rows that hold cells indexed), so
// memory follows the cells present while callers see the full rectangle: absent cells read
// as "". Texts of shared strings are not copied: the sheets of a workbook share that table.
class SheetData {
  // 6 bytes: a million rows of five columns keep their cells in 30 MB. A cell names either a
  // shared string by its index or its own text, which lies in the sheet's text behind its
  // length (a base-128 varint, one byte for texts under 128 bytes).
  struct StoredCell {
    uint16_t col;
    uint16_t ref_lo;
    uint16_t ref_hi;  // the top bit marks a shared string

    static constexpr uint32_t kShared = 0x80000000u;
    uint32_t ref() const noexcept { return (static_cast<uint32_t>(ref_hi) << 16) | ref_lo; }
    bool shared() const noexcept { return (ref() & kShared) != 0; }
    // The shared string's index, or the offset of the own text's length in the sheet's text.
    uint32_t target() const noexcept { return ref() & ~kShared; }
    void set(uint32_t target, bool in_shared) noexcept {
      const uint32_t r = target | (in_shared ? kShared : 0);
      ref_lo = static_cast<uint16_t>(r);
      ref_hi = static_cast<uint16_t>(r >> 16);
    }
  };
  // The stored rows: the first cell of each, and its row number, which is left out while the
  // rows run on one by one from first_row (a table without empty rows): four bytes a row.
  struct RowIndex {
    PodBuffer<uint32_t> firsts;   // the first cell of each row (a sheet's ends with a marker)
    PodBuffer<uint32_t> numbers;  // the row of each; empty while they are consecutive
    uint32_t first_row = 0;

    uint32_t row(size_t i) const noexcept {
      return numbers.empty() ? first_row + static_cast<uint32_t>(i) : numbers[i];
    }
    void push(uint32_t row, uint32_t first) {
      if (firsts.empty())
        first_row = row;
      else if (numbers.empty() && row != first_row + firsts.size())
        spell_out();
      if (!numbers.empty()) numbers.push_back(row);
      firsts.push_back(first);
    }
    void spell_out() {
      numbers.reserve(firsts.capacity());
      for (size_t i = 0; i < firsts.size(); ++i)
        numbers.push_back(first_row + static_cast<uint32_t>(i));
    }
    void truncate(size_t n) {
      firsts.resize(n);
      if (!numbers.empty()) numbers.resize(n);
    }
    void clear() noexcept {
      firsts.clear();
      numbers.clear();
    }
    void release() noexcept {
      firsts.release();
      numbers.release();
    }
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

  // Drops the stored cells of rows from `from_row` on whose column `keep` (sorted) does not
  // list, and gives their memory back. The rectangle stays: they read as "" and the sheet's
  // row and column counts do not change. For a caller that reads only some columns.
  void keep_columns(size_t from_row, const std::vector<size_t>& keep);
  // Gives back what it can of the memory of the cells of rows before `row`, which read as ""
  // from then on (the rectangle stays). For a caller that reads the rows once, in order, and
  // then needs the sheet no more; keep_columns() does nothing after it.
  void release_rows_before(size_t row) noexcept;
  // The workbook's shared-string text that cell texts may view; null when none does. Holding
  // it keeps those views valid after the sheet is gone.
  const std::shared_ptr<const SharedTexts>& shared_texts() const noexcept { return shared_; }
  size_t text_bytes() const noexcept { return text_.size(); }

  // A sheet's own cell texts, with their lengths, stay below this.
  static constexpr uint64_t kMaxTextBytes = uint64_t{1} << 31;

  // Collects cells. Cells may arrive in any order (the usual one, row by row and column by
  // column, costs nothing extra); a later cell at the same position replaces an earlier one.
  class Builder {
   public:
    void reserve(size_t cells, size_t text_bytes);
    // A cell at (row, col), counted from the rectangle's corner when finish() is given the
    // rectangle's size, or in sheet coordinates for finish_fitted(). Columns go up to 65535,
    // cells to 2^32 - 2, own text to kMaxTextBytes (std::length_error beyond).
    void add(uint32_t row, uint32_t col, std::string_view text);

    // The reader's path, without a temporary string per cell: append the cell's text to
    // text() and then commit it with the size text() had before.
    std::string& text() noexcept { return text_; }
    void commit(uint32_t row, uint32_t col, size_t text_start);
    // The same with room for the length kept in front: append to text() after the position
    // open_text() returns, then commit_open() with that position. Spares moving the text.
    size_t open_text() {
      text_.push_back('\0');
      return text_.size();
    }
    void commit_open(uint32_t row, uint32_t col, size_t text_start);
    // A cell holding shared string `index`, resolved by finish_fitted().
    void add_shared(uint32_t row, uint32_t col, uint32_t index);

    // The cells kept and skipped so far.
    size_t cell_count() const noexcept { return cells_.size() + skipped_; }
    // A cell read but not kept (a column the caller never reads), after a kept cell of an
    // earlier row: it counts in cell_count() and widens the rectangle finish_fitted() gives
    // as a kept cell would, and a shared index out of range fails finish_fitted() alike.
    void skip(uint32_t row, uint32_t col, bool shared, uint32_t index);
    // Skips the cells kept so far in rows from `from_row` on whose column `keep` (sorted) does
    // not list, as if skip() had been given them. False, changing nothing, once the cells have
    // come out of order.
    bool keep_columns(uint32_t from_row, const std::vector<uint32_t>& keep);
    // A builder of the cells kept so far in rows before `row`, for a caller that looks at a
    // sheet's first rows while it is being read; false once the cells have come out of order.
    bool copy_rows_before(uint32_t row, Builder& out);
    // The leftmost column of the cells so far: the rectangle's corner in finish_fitted().
    uint32_t first_col() const noexcept { return min_col_; }
    // Bytes of own text so far, lengths included.
    uint64_t text_size() const noexcept { return flushed_.size() + text_.size(); }
    // Appends the cells of `other` as if they had been added here after the present ones;
    // `other` gives up its memory as it goes.
    void append(Builder&& other);

    SheetData finish(size_t row_count, size_t col_count) &&;
    // The rectangle is fitted to the cells: its corner is the first row and the leftmost
    // column holding a cell. Shared cells read their text from `shared`, which the sheet
    // keeps; returns false (and leaves `out` alone) when an index is out of range.
    bool finish_fitted(std::shared_ptr<const SharedTexts> shared, SheetData& out) &&;

   private:
    void place(uint32_t row, uint32_t col, StoredCell cell);
    void sort_cells();
    void flush_text();

    // Cell texts collect in text_, which moves into flushed_ each time it fills, so that the
    // text grows without being copied whole and the chunk stays small.
    std::string text_;
    PodBuffer<char> flushed_;
    PodBuffer<StoredCell> cells_;    // a shared cell holds its string's index until resolved
    RowIndex rows_;                  // while in order
    PodBuffer<uint32_t> cell_rows_;  // row of every cell, once out of order
    bool ordered_ = true;
    bool has_shared_ = false;
    uint64_t skipped_ = 0;
    uint32_t skipped_max_row_ = 0;
    int64_t skipped_max_shared_ = -1;
    uint32_t last_row_ = 0;
    uint32_t last_col_ = 0;
    uint32_t min_col_ = UINT32_MAX;
    uint32_t max_col_ = 0;
  };

 private:
  std::pair<uint64_t, uint64_t> row_range(size_t row) const noexcept;
  // Appends a cell's own text, with its length, from the text at `from` to `to`, and points
  // the cell at it there.
  static void copy_own_text(StoredCell& cell, const char* from, PodBuffer<char>& to);

  std::string_view text_of(const StoredCell& c) const noexcept {
    if (c.shared()) return shared_->at(c.target());
    size_t len;
    const char* p = get_text_length(text_.data() + c.target(), len);
    return std::string_view(p, len);
  }

  size_t row_count_ = 0;
  size_t col_count_ = 0;
  PodBuffer<char> text_;
  std::shared_ptr<const SharedTexts> shared_;
  PodBuffer<StoredCell> cells_;
  RowIndex rows_;  // stored rows, ascending; firsts ends with a marker
  // Rows before this one were released, and the stored rows before released_stored_.
  size_t released_rows_ = 0;
  size_t released_stored_ = 0;
};

}  // namespace kalvo
