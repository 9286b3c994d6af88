#include "parsers/sheet_data.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace kalvo {

namespace {

// Growth by doubling may leave up to half of a buffer unused; give it back when that is much.
template <typename Buffer>
void trim_capacity(Buffer& b) {
  if (b.capacity() > b.size() + b.size() / 4 + 64) b.shrink_to_fit();
}

}  // namespace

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

std::pair<uint64_t, uint64_t> SheetData::row_range(size_t row) const noexcept {
  if (row >= row_count_ || rows_.size() < 2) return {0, 0};
  auto last = rows_.end() - 1;  // the end marker
  auto it = std::lower_bound(rows_.begin(), last, row,
                             [](const StoredRow& r, size_t value) { return r.row < value; });
  if (it == last || it->row != row) return {0, 0};
  return {it->first, (it + 1)->first};
}

std::string_view SheetData::cell(size_t row, size_t col) const noexcept {
  auto [b, e] = row_range(row);
  auto first = cells_.begin() + static_cast<std::ptrdiff_t>(b);
  auto last = cells_.begin() + static_cast<std::ptrdiff_t>(e);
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
  cells_.reserve(cells);
}

void SheetData::Builder::place(uint32_t row, uint32_t col, StoredCell cell) {
  if (ordered_) {
    if (cells_.empty() || row > last_row_) {
      rows_.emplace_back(row, cells_.size());
    } else if (row < last_row_ || col <= last_col_) {
      // Out of order: from here on every cell carries its row, and finishing sorts.
      ordered_ = false;
      cell_rows_.resize(cells_.size());
      for (size_t i = 0; i < rows_.size(); ++i) {
        uint64_t end = i + 1 < rows_.size() ? rows_[i + 1].second : cells_.size();
        std::fill(cell_rows_.begin() + static_cast<std::ptrdiff_t>(rows_[i].second),
                  cell_rows_.begin() + static_cast<std::ptrdiff_t>(end), rows_[i].first);
      }
      rows_.clear();
    }
  }
  if (!ordered_) cell_rows_.push_back(row);
  cells_.push_back(cell);
  last_row_ = row;
  last_col_ = col;
  min_col_ = std::min(min_col_, col);
  max_col_ = std::max(max_col_, col);
}

void SheetData::Builder::add(uint32_t row, uint32_t col, std::string_view text) {
  size_t start = text_.size();
  text_.append(text);
  commit(row, col, start);
}

void SheetData::Builder::commit(uint32_t row, uint32_t col, size_t text_start) {
  place(row, col,
        StoredCell{col, static_cast<uint32_t>(text_.size() - text_start),
                   static_cast<uint64_t>(text_start)});
}

void SheetData::Builder::add_shared(uint32_t row, uint32_t col, uint32_t index) {
  has_shared_ = true;
  place(row, col, StoredCell{col, 0, kShared | index});
}

void SheetData::Builder::append(Builder&& other) {
  if (other.cells_.empty()) return;
  const uint64_t shift = text_.size();
  text_.append(other.text_);
  auto moved = [&](StoredCell c) {
    if (!(c.ref & kShared)) c.ref += shift;
    return c;
  };
  if (ordered_ && other.ordered_ && (cells_.empty() || other.rows_.front().first > last_row_)) {
    const uint64_t base = cells_.size();
    cells_.reserve(cells_.size() + other.cells_.size());
    for (const auto& c : other.cells_) cells_.push_back(moved(c));
    for (const auto& [row, first] : other.rows_) rows_.emplace_back(row, first + base);
    last_row_ = other.last_row_;
    last_col_ = other.last_col_;
    min_col_ = std::min(min_col_, other.min_col_);
    max_col_ = std::max(max_col_, other.max_col_);
  } else {
    for (size_t r = 0, i = 0; i < other.cells_.size(); ++i) {
      uint32_t row;
      if (other.ordered_) {
        while (r + 1 < other.rows_.size() && other.rows_[r + 1].second <= i) ++r;
        row = other.rows_[r].first;
      } else {
        row = other.cell_rows_[i];
      }
      place(row, other.cells_[i].col, moved(other.cells_[i]));
    }
  }
  has_shared_ = has_shared_ || other.has_shared_;
}

void SheetData::Builder::sort_cells() {
  if (ordered_) return;
  std::vector<uint32_t> order(cells_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (cell_rows_[a] != cell_rows_[b]) return cell_rows_[a] < cell_rows_[b];
    return cells_[a].col < cells_[b].col;
  });
  std::vector<StoredCell> sorted;
  sorted.reserve(cells_.size());
  rows_.clear();
  for (size_t k = 0; k < order.size(); ++k) {
    uint32_t i = order[k];
    // Of several cells at one position the last one written wins.
    if (k + 1 < order.size() && cell_rows_[order[k + 1]] == cell_rows_[i] &&
        cells_[order[k + 1]].col == cells_[i].col)
      continue;
    if (rows_.empty() || rows_.back().first != cell_rows_[i])
      rows_.emplace_back(cell_rows_[i], sorted.size());
    sorted.push_back(cells_[i]);
  }
  cells_ = std::move(sorted);
  cell_rows_.clear();
  cell_rows_.shrink_to_fit();
  ordered_ = true;
}

SheetData SheetData::Builder::finish(size_t row_count, size_t col_count) && {
  sort_cells();
  SheetData d;
  d.row_count_ = row_count;
  d.col_count_ = row_count ? col_count : 0;
  d.text_ = std::move(text_);
  trim_capacity(d.text_);
  d.cells_ = std::move(cells_);
  trim_capacity(d.cells_);
  d.rows_.reserve(rows_.size() + 1);
  size_t keep = d.cells_.size();
  for (const auto& [row, first] : rows_) {
    if (row >= row_count) {
      keep = first;
      break;
    }
    d.rows_.push_back(StoredRow{row, first});
  }
  d.cells_.resize(keep);
  d.rows_.push_back(StoredRow{row_count, keep});
  return d;
}

bool SheetData::Builder::finish_fitted(std::shared_ptr<const std::string> shared_text,
                                       std::span<const SharedSpan> spans, SheetData& out) && {
  sort_cells();
  if (has_shared_) {
    for (auto& c : cells_) {
      if (!(c.ref & kShared)) continue;
      uint64_t index = c.ref & ~kShared;
      if (index >= spans.size() || !shared_text) return false;
      c.ref = kShared | spans[index].offset;
      c.len = spans[index].length;
    }
  }
  SheetData d;
  if (cells_.empty()) {
    out = std::move(d);
    return true;
  }
  const uint32_t first_row = rows_.front().first;
  d.row_count_ = static_cast<size_t>(rows_.back().first - first_row) + 1;
  d.col_count_ = static_cast<size_t>(max_col_ - min_col_) + 1;
  d.text_ = std::move(text_);
  trim_capacity(d.text_);
  d.cells_ = std::move(cells_);
  trim_capacity(d.cells_);
  if (min_col_ != 0)
    for (auto& c : d.cells_) c.col -= min_col_;
  d.rows_.reserve(rows_.size() + 1);
  for (const auto& [row, first] : rows_) d.rows_.push_back(StoredRow{row - first_row, first});
  d.rows_.push_back(StoredRow{d.row_count_, d.cells_.size()});
  if (has_shared_) d.shared_ = std::move(shared_text);
  out = std::move(d);
  return true;
}

}  // namespace kalvo
