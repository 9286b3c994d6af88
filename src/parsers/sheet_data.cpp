#include "parsers/sheet_data.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace kalvo {

namespace {

// The chunk of cell text collected before it moves to the sheet's text.
constexpr size_t kTextChunk = size_t{256} << 10;
constexpr uint32_t kMaxCol = 0xFFFF;
constexpr size_t kMaxCells = UINT32_MAX - 1;  // cell indices and the end marker fit 32 bits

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
  static_assert(sizeof(StoredCell) == 6);
  if (row >= row_count_ || row < released_rows_ || rows_.firsts.size() < 2) return {0, 0};
  const size_t stored = rows_.firsts.size() - 1;
  size_t i;
  if (rows_.numbers.empty()) {
    if (row < rows_.first_row || row - rows_.first_row >= stored) return {0, 0};
    i = row - rows_.first_row;
  } else {
    // Tables have few empty rows, so a row usually sits at its own index, or a little before.
    // Numbers of released rows may read as zeros: the search stays after them.
    if (released_stored_ >= stored) return {0, 0};
    const uint32_t* numbers = rows_.numbers.data();
    i = std::max(std::min(row, stored - 1), released_stored_);
    if (numbers[i] != row) {
      const uint32_t* it = std::lower_bound(numbers + released_stored_, numbers + stored, row);
      if (it == numbers + stored || *it != row) return {0, 0};
      i = static_cast<size_t>(it - numbers);
    }
  }
  return {rows_.firsts[i], rows_.firsts[i + 1]};
}

void SheetData::copy_own_text(StoredCell& cell, const char* from, PodBuffer<char>& to) {
  const char* start = from + cell.target();
  size_t len;
  const char* p = get_text_length(start, len);
  const auto offset = static_cast<uint32_t>(to.size());
  to.append(start, static_cast<size_t>(p - start) + len);
  cell.set(offset, false);
}

void SheetData::keep_columns(size_t from_row, const std::vector<size_t>& keep) {
  if (rows_.firsts.size() < 2 || released_rows_ > 0) return;
  // Cells move down in place; the own texts kept are copied into a new, smaller text.
  PodBuffer<char> text;
  const size_t stored = rows_.firsts.size() - 1;
  size_t w = 0;
  for (size_t i = 0; i < stored; ++i) {
    const size_t begin = rows_.firsts[i], end = rows_.firsts[i + 1];
    const bool whole = rows_.row(i) < from_row;
    rows_.firsts[i] = static_cast<uint32_t>(w);
    for (size_t c = begin; c < end; ++c) {
      StoredCell cell = cells_[c];
      if (!whole && !std::binary_search(keep.begin(), keep.end(), size_t{cell.col})) continue;
      if (!cell.shared()) copy_own_text(cell, text_.data(), text);
      cells_[w++] = cell;
    }
  }
  rows_.firsts[stored] = static_cast<uint32_t>(w);
  cells_.resize(w);
  cells_.shrink_to_fit();
  text.shrink_to_fit();
  text_ = std::move(text);
}

void SheetData::release_rows_before(size_t row) noexcept {
  if (row <= released_rows_ || rows_.firsts.size() < 2) return;
  const size_t stored = rows_.firsts.size() - 1;
  size_t i;
  if (rows_.numbers.empty()) {
    i = row <= rows_.first_row ? 0 : std::min(row - rows_.first_row, stored);
  } else {
    const uint32_t* numbers = rows_.numbers.data();
    i = static_cast<size_t>(std::lower_bound(numbers + released_stored_, numbers + stored, row) -
                            numbers);
  }
  released_rows_ = row;
  if (i <= released_stored_) return;
  released_stored_ = i;
  // Entries from i on are still read: each buffer gives back only what lies before them.
  cells_.discard_front(rows_.firsts[i]);
  rows_.firsts.discard_front(i);
  rows_.numbers.discard_front(i);
}

std::string_view SheetData::cell(size_t row, size_t col) const noexcept {
  auto [b, e] = row_range(row);
  const StoredCell* first = cells_.data() + b;
  const StoredCell* last = cells_.data() + e;
  const StoredCell* it = std::lower_bound(
      first, last, col, [](const StoredCell& c, size_t value) { return c.col < value; });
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
  cells_.reserve(cells);
  if (text_bytes > kTextChunk)
    flushed_.reserve(text_bytes);
  else
    text_.reserve(text_bytes);
}

void SheetData::Builder::flush_text() {
  flushed_.append(text_.data(), text_.size());
  text_.clear();
}

void SheetData::Builder::place(uint32_t row, uint32_t col, StoredCell cell) {
  if (col > kMaxCol) throw std::length_error("a sheet holds at most 65536 columns");
  if (cells_.size() >= kMaxCells) throw std::length_error("too many cells in one sheet");
  if (ordered_) {
    if (cells_.empty() || row > last_row_) {
      rows_.push(row, static_cast<uint32_t>(cells_.size()));
    } else if (row < last_row_ || col <= last_col_) {
      // Out of order: from here on every cell carries its row, and finishing sorts.
      ordered_ = false;
      cell_rows_.resize(cells_.size());
      const size_t n = rows_.firsts.size();
      for (size_t i = 0; i < n; ++i) {
        const size_t end = i + 1 < n ? rows_.firsts[i + 1] : cells_.size();
        std::fill(cell_rows_.begin() + rows_.firsts[i], cell_rows_.begin() + end, rows_.row(i));
      }
      rows_.release();
    }
  }
  if (!ordered_) cell_rows_.push_back(row);
  cell.col = static_cast<uint16_t>(col);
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

void SheetData::Builder::skip(uint32_t row, uint32_t col, bool shared, uint32_t index) {
  if (col > kMaxCol) throw std::length_error("a sheet holds at most 65536 columns");
  if (shared && (index & StoredCell::kShared))
    throw std::length_error("shared-string index too large");
  ++skipped_;
  skipped_max_row_ = std::max(skipped_max_row_, row);
  if (shared) skipped_max_shared_ = std::max<int64_t>(skipped_max_shared_, index);
  min_col_ = std::min(min_col_, col);
  max_col_ = std::max(max_col_, col);
}

bool SheetData::Builder::keep_columns(uint32_t from_row, const std::vector<uint32_t>& keep) {
  if (!ordered_) return false;
  flush_text();
  // Cells move down in place; the own texts kept are copied into a new, smaller text. A row
  // left without cells keeps its (empty) place in the index.
  PodBuffer<char> text;
  const size_t rows = rows_.firsts.size();
  size_t w = 0;
  for (size_t i = 0; i < rows; ++i) {
    const size_t begin = rows_.firsts[i], end = i + 1 < rows ? rows_.firsts[i + 1] : cells_.size();
    const uint32_t row = rows_.row(i);
    rows_.firsts[i] = static_cast<uint32_t>(w);
    for (size_t c = begin; c < end; ++c) {
      StoredCell cell = cells_[c];
      if (row >= from_row && !std::binary_search(keep.begin(), keep.end(), uint32_t{cell.col})) {
        ++skipped_;
        skipped_max_row_ = std::max(skipped_max_row_, row);
        if (cell.shared())
          skipped_max_shared_ = std::max<int64_t>(skipped_max_shared_, cell.target());
        continue;
      }
      if (!cell.shared()) copy_own_text(cell, flushed_.data(), text);
      cells_[w++] = cell;
    }
  }
  cells_.resize(w);
  flushed_ = std::move(text);
  return true;
}

bool SheetData::Builder::copy_rows_before(uint32_t row, Builder& out) {
  if (!ordered_) return false;
  flush_text();
  out = Builder();
  const size_t rows = rows_.firsts.size();
  for (size_t i = 0; i < rows && rows_.row(i) < row; ++i) {
    const size_t end = i + 1 < rows ? rows_.firsts[i + 1] : cells_.size();
    for (size_t c = rows_.firsts[i]; c < end; ++c) {
      const StoredCell& cell = cells_[c];
      if (cell.shared()) {
        out.add_shared(rows_.row(i), cell.col, cell.target());
      } else {
        size_t len;
        const char* p = get_text_length(flushed_.data() + cell.target(), len);
        out.add(rows_.row(i), cell.col, std::string_view(p, len));
      }
    }
  }
  return true;
}

void SharedTexts::add(std::string_view s) {
  char prefix[10];
  const size_t n = put_text_length(s.size(), prefix);
  note(text.size());
  text.append(prefix, n);
  text.append(s.data(), s.size());
}

void SharedTexts::reindex() {
  every_16th.clear();
  strings = 0;
  for (const char *p = text.data(), *e = text.data() + text.size(); p < e;) {
    note(static_cast<uint64_t>(p - text.data()));
    size_t len;
    p = get_text_length(p, len) + len;
  }
}

void SheetData::Builder::commit(uint32_t row, uint32_t col, size_t text_start) {
  text_.insert(text_start, 1, '\0');
  commit_open(row, col, text_start + 1);
}

void SheetData::Builder::commit_open(uint32_t row, uint32_t col, size_t text_start) {
  // One byte of length is in front of the text already; a longer length makes room for
  // the rest, moving the text.
  const size_t len = text_.size() - text_start;
  char prefix[10];
  const size_t n = put_text_length(len, prefix);
  const uint64_t offset = flushed_.size() + text_start - 1;
  if (offset + n + len >= kMaxTextBytes) throw std::length_error("too much cell text in one sheet");
  if (n > 1) text_.insert(text_start, n - 1, '\0');
  std::memcpy(text_.data() + text_start - 1, prefix, n);
  StoredCell c{};
  c.set(static_cast<uint32_t>(offset), false);
  place(row, col, c);
  if (text_.size() >= kTextChunk) flush_text();
}

void SheetData::Builder::add_shared(uint32_t row, uint32_t col, uint32_t index) {
  if (index & StoredCell::kShared) throw std::length_error("shared-string index too large");
  has_shared_ = true;
  StoredCell c{};
  c.set(index, true);
  place(row, col, c);
}

void SheetData::Builder::append(Builder&& other) {
  skipped_ += other.skipped_;
  skipped_max_row_ = std::max(skipped_max_row_, other.skipped_max_row_);
  skipped_max_shared_ = std::max(skipped_max_shared_, other.skipped_max_shared_);
  min_col_ = std::min(min_col_, other.min_col_);
  max_col_ = std::max(max_col_, other.max_col_);
  if (other.cells_.empty()) return;
  flush_text();
  const uint64_t shift = flushed_.size();
  if (shift + other.text_size() >= kMaxTextBytes)
    throw std::length_error("too much cell text in one sheet");
  flushed_.append(other.flushed_.data(), other.flushed_.size());
  other.flushed_.release();
  flushed_.append(other.text_.data(), other.text_.size());
  std::string().swap(other.text_);
  auto moved = [&](StoredCell c) {
    if (!c.shared()) c.set(static_cast<uint32_t>(c.target() + shift), false);
    return c;
  };
  if (ordered_ && other.ordered_ && (cells_.empty() || other.rows_.row(0) > last_row_)) {
    if (cells_.size() + other.cells_.size() > kMaxCells)
      throw std::length_error("too many cells in one sheet");
    const uint32_t base = static_cast<uint32_t>(cells_.size());
    cells_.reserve(cells_.size() + other.cells_.size());
    for (const auto& c : other.cells_) cells_.push_back(moved(c));
    other.cells_.release();
    rows_.firsts.reserve(rows_.firsts.size() + other.rows_.firsts.size());
    for (size_t i = 0; i < other.rows_.firsts.size(); ++i)
      rows_.push(other.rows_.row(i), other.rows_.firsts[i] + base);
    other.rows_.release();
    last_row_ = other.last_row_;
    last_col_ = other.last_col_;
    min_col_ = std::min(min_col_, other.min_col_);
    max_col_ = std::max(max_col_, other.max_col_);
  } else {
    for (size_t r = 0, i = 0; i < other.cells_.size(); ++i) {
      uint32_t row;
      if (other.ordered_) {
        while (r + 1 < other.rows_.firsts.size() && other.rows_.firsts[r + 1] <= i) ++r;
        row = other.rows_.row(r);
      } else {
        row = other.cell_rows_[i];
      }
      place(row, other.cells_[i].col, moved(other.cells_[i]));
    }
    other.cells_.release();
    other.rows_.release();
    other.cell_rows_.release();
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
  PodBuffer<StoredCell> sorted;
  sorted.reserve(cells_.size());
  rows_.clear();
  for (size_t k = 0; k < order.size(); ++k) {
    uint32_t i = order[k];
    // Of several cells at one position the last one written wins.
    if (k + 1 < order.size() && cell_rows_[order[k + 1]] == cell_rows_[i] &&
        cells_[order[k + 1]].col == cells_[i].col)
      continue;
    if (rows_.firsts.empty() || rows_.row(rows_.firsts.size() - 1) != cell_rows_[i])
      rows_.push(cell_rows_[i], static_cast<uint32_t>(sorted.size()));
    sorted.push_back(cells_[i]);
  }
  cells_ = std::move(sorted);
  cell_rows_.release();
  ordered_ = true;
}

SheetData SheetData::Builder::finish(size_t row_count, size_t col_count) && {
  if (row_count > UINT32_MAX) throw std::length_error("too many rows in one sheet");
  sort_cells();
  flush_text();
  std::string().swap(text_);
  SheetData d;
  d.row_count_ = row_count;
  d.col_count_ = row_count ? col_count : 0;
  d.text_ = std::move(flushed_);
  d.text_.shrink_to_fit();
  size_t keep_rows = rows_.firsts.size(), keep = cells_.size();
  for (size_t i = 0; i < rows_.firsts.size(); ++i) {
    if (rows_.row(i) >= row_count) {
      keep_rows = i;
      keep = rows_.firsts[i];
      break;
    }
  }
  cells_.resize(keep);
  cells_.shrink_to_fit();
  rows_.truncate(keep_rows);
  rows_.firsts.push_back(static_cast<uint32_t>(keep));
  rows_.firsts.shrink_to_fit();
  rows_.numbers.shrink_to_fit();
  d.cells_ = std::move(cells_);
  d.rows_ = std::move(rows_);
  return d;
}

bool SheetData::Builder::finish_fitted(std::shared_ptr<const SharedTexts> shared,
                                       SheetData& out) && {
  sort_cells();
  if (has_shared_ || skipped_max_shared_ >= 0) {
    const size_t strings = shared ? shared->count() : 0;
    for (const auto& c : cells_)
      if (c.shared() && c.target() >= strings) return false;
    if (skipped_max_shared_ >= 0 && static_cast<uint64_t>(skipped_max_shared_) >= strings)
      return false;
  }
  SheetData d;
  if (cells_.empty()) {
    out = std::move(d);
    return true;
  }
  flush_text();
  std::string().swap(text_);
  const uint32_t first_row = rows_.first_row;
  const uint32_t last_row = std::max(rows_.row(rows_.firsts.size() - 1), skipped_max_row_);
  d.row_count_ = static_cast<size_t>(last_row - first_row) + 1;
  d.col_count_ = static_cast<size_t>(max_col_ - min_col_) + 1;
  d.text_ = std::move(flushed_);
  d.text_.shrink_to_fit();
  if (min_col_ != 0)
    for (auto& c : cells_) c.col = static_cast<uint16_t>(c.col - min_col_);
  rows_.first_row = 0;
  for (auto& r : rows_.numbers) r -= first_row;
  rows_.firsts.push_back(static_cast<uint32_t>(cells_.size()));
  rows_.firsts.shrink_to_fit();
  rows_.numbers.shrink_to_fit();
  cells_.shrink_to_fit();
  d.cells_ = std::move(cells_);
  d.rows_ = std::move(rows_);
  if (has_shared_) d.shared_ = std::move(shared);
  out = std::move(d);
  return true;
}

}  // namespace kalvo
