#include "parsers/sheet_data.hpp"

#include <algorithm>
#include <cstddef>

namespace kalvo {

SheetData SheetData::from_rows(const std::vector<std::vector<std::string>>& rows) {
  Builder b;
  size_t width = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    width = std::max(width, rows[r].size());
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (!rows[r][c].empty())
        b.add(static_cast<uint32_t>(r), static_cast<uint32_t>(c), rows[r][c]);
    }
  }
  return std::move(b).finish(rows.size(), width);
}

std::string_view SheetData::cell(size_t row, size_t col) const noexcept {
  if (row >= row_count_) return {};
  auto first = cells_.begin() + static_cast<std::ptrdiff_t>(row_start_[row]);
  auto last = cells_.begin() + static_cast<std::ptrdiff_t>(row_start_[row + 1]);
  auto it = std::lower_bound(first, last, col,
                             [](const StoredCell& c, size_t value) { return c.col < value; });
  if (it == last || it->col != col) return {};
  return text_of(*it);
}

std::vector<std::string> SheetData::row(size_t row) const {
  std::vector<std::string> out(row < row_count_ ? col_count_ : 0);
  for_each_stored_cell(row, [&](size_t col, std::string_view text) {
    if (col < out.size()) out[col].assign(text);
  });
  return out;
}

void SheetData::Builder::reserve(size_t cells, size_t text_bytes) {
  text_.reserve(text_bytes);
  rows_.reserve(cells);
  cols_.reserve(cells);
  lens_.reserve(cells);
}

void SheetData::Builder::add(uint32_t row, uint32_t col, std::string_view text) {
  rows_.push_back(row);
  cols_.push_back(col);
  lens_.push_back(static_cast<uint32_t>(text.size()));
  text_.append(text);
}

SheetData SheetData::Builder::finish(size_t row_count, size_t col_count) && {
  SheetData d;
  d.row_count_ = row_count;
  d.col_count_ = row_count ? col_count : 0;
  d.text_ = std::move(text_);
  d.text_.shrink_to_fit();
  d.cells_.resize(rows_.size());
  d.row_start_.assign(row_count + 1, 0);
  uint64_t offset = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    d.cells_[i] = StoredCell{cols_[i], lens_[i], offset};
    offset += lens_[i];
    if (rows_[i] < row_count) ++d.row_start_[rows_[i] + 1];
  }
  for (size_t r = 0; r < row_count; ++r) d.row_start_[r + 1] += d.row_start_[r];
  return d;
}

}  // namespace kalvo
