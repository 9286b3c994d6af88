// The storage under a loaded sheet: the growable buffers and the cell builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#ifdef __linux__
#include <unistd.h>
#endif

#include "base/mapped_memory.hpp"
#include "parsers/pod_buffer.hpp"
#include "parsers/sheet_data.hpp"

namespace kalvo {
namespace {

uint32_t pattern(size_t i) { return static_cast<uint32_t>(i * 2654435761u); }

bool holds_pattern(const PodBuffer<uint32_t>& b, size_t n) {
  if (b.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (b[i] != pattern(i)) return false;
  return true;
}

// Small buffers live in the heap, large ones are mapped; values survive every move between the
// two, whichever way the buffer grows or shrinks.
TEST(PodBuffer, KeepsItsValuesAcrossGrowingAndShrinking) {
  PodBuffer<uint32_t> b;
  const size_t large = 3 * detail::kMappedBytes / sizeof(uint32_t) + 7;
  for (size_t i = 0; i < large; ++i) b.push_back(pattern(i));
  EXPECT_TRUE(holds_pattern(b, large));

  PodBuffer<uint32_t> copy = b;
  copy[0] = 1;
  EXPECT_EQ(b[0], pattern(0));  // a copy owns its own values

  b.shrink_to_fit();
  EXPECT_TRUE(holds_pattern(b, large));
  EXPECT_LT(b.capacity(), large + 4096);

  const size_t small = 1000;
  b.resize(small);
  b.shrink_to_fit();  // from mapped back to the heap
  EXPECT_TRUE(holds_pattern(b, small));
  EXPECT_EQ(b.capacity(), small);

  b.resize(small + 3);  // growing adds zeroes
  EXPECT_EQ(b[small], 0u);
  EXPECT_EQ(b[small + 2], 0u);

  PodBuffer<uint32_t> moved = std::move(copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved.size(), large);
  EXPECT_EQ(moved[1], pattern(1));
  moved = b;  // a mapped buffer takes a heap one's values
  EXPECT_EQ(moved.size(), small + 3);
  EXPECT_EQ(moved[small - 1], pattern(small - 1));
  moved.release();
  EXPECT_EQ(moved.capacity(), 0u);
  EXPECT_EQ(moved.data(), nullptr);
}

std::string text_for(size_t r, size_t c) {
  // Texts of some kilobytes, so that a few thousand cells pass many of the builder's chunks.
  return std::to_string(r) + ":" + std::to_string(c) + std::string((r * 7 + c) % 3000, 'a' + c);
}

void expect_cells(const SheetData& d, size_t rows, size_t cols, size_t first_row) {
  ASSERT_EQ(d.row_count(), rows);
  ASSERT_EQ(d.col_count(), cols);
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < cols; ++c)
      ASSERT_EQ(d.cell(r, c), text_for(r + first_row, c)) << r << "," << c;
}

// The reader fills a builder per piece of a large sheet and joins them; whether they join in
// order or overlap, and however long the texts, every cell reads back as it was added.
#if defined(__linux__)
// A mapped block is whole pages of the system's own page size (16 or 64 KiB on some machines),
// so that growing it in place and unmapping it cover exactly what was mapped.
TEST(PodBuffer, MappedBlocksAreWholeSystemPages) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a ThreadSanitizer build keeps every block in its own allocator";
#endif
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  ASSERT_GT(page, 0u);
  for (size_t bytes :
       {detail::kMappedBytes, detail::kMappedBytes + 1, 5 * detail::kMappedBytes + 3}) {
    const size_t cap = detail::pod_capacity(bytes);
    EXPECT_EQ(cap % page, 0u) << bytes;
    EXPECT_GE(cap, bytes);
    EXPECT_LT(cap - bytes, page) << bytes;
  }
  EXPECT_EQ(detail::pod_capacity(1000), 1000u);  // a heap block is what was asked
}
#endif

TEST(SheetBuilder, JoinedBuildersReadBackEveryCell) {
  const size_t rows = 1200, cols = 4;
  auto fill = [&](SheetData::Builder& b, size_t from, size_t to) {
    for (size_t r = from; r < to; ++r)
      for (size_t c = 0; c < cols; ++c) {
        // The reader's path: text appended in place, then committed.
        size_t start = b.text().size();
        b.text() += text_for(r, c);
        b.commit(static_cast<uint32_t>(r), static_cast<uint32_t>(c), start);
      }
  };
  {
    SheetData::Builder a, b, c;
    fill(a, 0, 400);
    fill(b, 400, 900);
    fill(c, 900, rows);
    a.append(std::move(b));
    a.append(std::move(c));
    SheetData d;
    ASSERT_TRUE(std::move(a).finish_fitted(nullptr, d));
    expect_cells(d, rows, cols, 0);
  }
  {
    // Later pieces first, and one overlapping another: the join sorts.
    SheetData::Builder a, b, c;
    fill(a, 800, rows);
    fill(b, 0, 500);
    fill(c, 450, 800);
    a.append(std::move(b));
    a.append(std::move(c));
    SheetData d = std::move(a).finish(rows, cols);
    expect_cells(d, rows, cols, 0);
  }
  {
    // A rectangle smaller than the cells cuts them off.
    SheetData::Builder a;
    fill(a, 0, 50);
    SheetData d = std::move(a).finish(20, cols);
    expect_cells(d, 20, cols, 0);
    EXPECT_EQ(d.stored_cell_count(), 20 * cols);
  }
}

// Own texts carry their length in front, in one byte up to 127 and more bytes beyond; texts
// of every length around those steps read back whole, on both ways of adding them.
TEST(SheetBuilder, OwnTextsOfEveryLengthStepReadBack) {
  const std::vector<size_t> lengths{0, 1, 127, 128, 129, 16383, 16384, 16385, 70000, 2100000};
  auto text_of_length = [](size_t n, size_t salt) {
    std::string t(n, static_cast<char>('a' + salt % 26));
    if (n > 0) t.back() = '!';
    return t;
  };
  SheetData::Builder b;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const auto row = static_cast<uint32_t>(i);
    b.add(row, 0, text_of_length(lengths[i], i));
    const size_t start = b.open_text();
    b.text() += text_of_length(lengths[i], i + 1);
    b.commit_open(row, 1, start);
  }
  SheetData d;
  ASSERT_TRUE(std::move(b).finish_fitted(nullptr, d));
  ASSERT_EQ(d.row_count(), lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    EXPECT_EQ(d.cell(i, 0), text_of_length(lengths[i], i)) << lengths[i];
    EXPECT_EQ(d.cell(i, 1), text_of_length(lengths[i], i + 1)) << lengths[i];
  }
}

// Rows that run on one by one keep no row numbers; a gap anywhere (at once, later, in a
// joined piece, or rows out of order) spells them out. Every way reads the same cells.
TEST(SheetBuilder, RowsWithAndWithoutGapsReadBackTheSame) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> pieces;  // rows of each joined builder, in order added
  };
  const std::vector<Case> cases{
      {"consecutive from row 3", {{3, 4, 5, 6, 7}}},
      {"a gap after some rows", {{3, 4, 5, 9, 10}}},
      {"a gap between pieces", {{3, 4}, {8, 9, 10}}},
      {"pieces that follow on", {{3, 4, 5}, {6, 7}}},
      {"a later piece first", {{6, 7}, {3, 4, 5}}},
      {"rows out of order", {{5, 3, 4, 7, 6}}},
  };
  for (const auto& c : cases) {
    std::vector<SheetData::Builder> pieces(c.pieces.size());
    std::vector<uint32_t> all;
    for (size_t p = 0; p < c.pieces.size(); ++p)
      for (uint32_t r : c.pieces[p]) {
        pieces[p].add(r, 1, "r" + std::to_string(r));
        pieces[p].add(r, 2, std::to_string(r * 10));
        all.push_back(r);
      }
    for (size_t p = 1; p < pieces.size(); ++p) pieces[0].append(std::move(pieces[p]));
    SheetData d;
    ASSERT_TRUE(std::move(pieces[0]).finish_fitted(nullptr, d)) << c.name;
    const uint32_t first = *std::min_element(all.begin(), all.end());
    const uint32_t last = *std::max_element(all.begin(), all.end());
    ASSERT_EQ(d.row_count(), last - first + 1u) << c.name;
    EXPECT_EQ(d.col_count(), 2u) << c.name;
    for (uint32_t r = first; r <= last; ++r) {
      const bool present = std::find(all.begin(), all.end(), r) != all.end();
      EXPECT_EQ(d.cell(r - first, 0), present ? "r" + std::to_string(r) : "") << c.name << r;
      EXPECT_EQ(d.cell(r - first, 1), present ? std::to_string(r * 10) : "") << c.name << r;
    }
    EXPECT_EQ(d.cell(last - first + 1, 0), "") << c.name;
  }
}

// Only every 16th shared string's offset is kept; each string of a table many strides long,
// short or long, empty or not, reads back, and so after recounting the text.
TEST(SharedTexts, EveryStringReadsBackPastTheIndexStrides) {
  SharedTexts table;
  std::vector<std::string> strings;
  for (size_t i = 0; i < 100; ++i)
    strings.push_back(std::string((i * 37) % 300, static_cast<char>('a' + i % 26)));
  for (const auto& s : strings) table.add(s);
  ASSERT_EQ(table.count(), strings.size());
  for (size_t i = 0; i < strings.size(); ++i) ASSERT_EQ(table.at(i), strings[i]) << i;
  table.reindex();
  ASSERT_EQ(table.count(), strings.size());
  for (size_t i = 0; i < strings.size(); ++i) ASSERT_EQ(table.at(i), strings[i]) << i;
}

TEST(SheetBuilder, SharedStringsResolveAgainstTheirStartsAndColumnsAreBounded) {
  auto shared = std::make_shared<SharedTexts>();
  for (const char* s : {"alpha", "beta", "gamma"}) shared->add(s);

  SheetData::Builder b;
  b.add_shared(3, 2, 2);
  b.add(3, 3, "own");
  b.add_shared(4, 65535, 0);
  SheetData d;
  ASSERT_TRUE(std::move(b).finish_fitted(shared, d));
  EXPECT_EQ(d.row_count(), 2u);
  EXPECT_EQ(d.col_count(), 65534u);
  EXPECT_EQ(d.cell(0, 0), "gamma");
  EXPECT_EQ(d.cell(0, 1), "own");
  EXPECT_EQ(d.cell(1, 65533), "alpha");

  SheetData::Builder out_of_range;
  out_of_range.add_shared(0, 0, 3);
  EXPECT_FALSE(std::move(out_of_range).finish_fitted(shared, d));
  EXPECT_EQ(d.cell(0, 0), "gamma");  // left alone

  SheetData::Builder wide;
  EXPECT_THROW(wide.add(0, 65536, "x"), std::length_error);
}

// Dropping columns leaves the rectangle and every kept cell, own text or shared, as they were;
// rows left without cells, gaps and the rows before the cut read as before.
TEST(SheetData, KeepColumnsDropsOnlyTheOthersPastItsFirstRows) {
  auto shared = std::make_shared<SharedTexts>();
  for (const char* s : {"alpha", "beta"}) shared->add(s);
  SheetData::Builder b;
  const std::string long_text(300, 'x');  // a length of two bytes
  for (uint32_t r : {0u, 1u, 2u, 3u, 5u, 6u, 9u}) {
    b.add(r, 0, "a" + std::to_string(r));
    b.add_shared(r, 1, r % 2);
    b.add(r, 2, r == 5 ? long_text : "c" + std::to_string(r));
    if (r != 9) b.add(r, 3, "d" + std::to_string(r));
  }
  b.add(10, 3, "only a dropped column");  // the last row loses every cell
  SheetData whole, cut;
  ASSERT_TRUE(SheetData::Builder(b).finish_fitted(shared, whole));
  ASSERT_TRUE(std::move(b).finish_fitted(shared, cut));
  cut.keep_columns(2, {1, 2});

  EXPECT_EQ(cut.row_count(), whole.row_count());
  EXPECT_EQ(cut.col_count(), whole.col_count());
  EXPECT_LT(cut.text_bytes(), whole.text_bytes());
  for (size_t r = 0; r <= whole.row_count(); ++r)
    for (size_t c = 0; c <= whole.col_count(); ++c) {
      const bool kept = r < 2 || c == 1 || c == 2;
      EXPECT_EQ(cut.cell(r, c), kept ? whole.cell(r, c) : "") << r << ',' << c;
    }
  EXPECT_EQ(cut.cell(5, 2), long_text);
}

// A large buffer gives back the whole pages before the values still read, which read as zeros
// after (where buffers are mapped); every value from there on is as it was.
TEST(PodBuffer, DiscardedFrontGivesBackOnlyWholePagesBeforeIt) {
  PodBuffer<uint32_t> b;
  const size_t large = 2 * detail::kMappedBytes / sizeof(uint32_t) + 5;
  for (size_t i = 0; i < large; ++i) b.push_back(pattern(i));
  const size_t keep_from = large / 2 + 3;
  b.discard_front(keep_from);
  ASSERT_EQ(b.size(), large);
  for (size_t i = keep_from; i < large; ++i) ASSERT_EQ(b[i], pattern(i)) << i;
  if (kGrowableMappings) {
    EXPECT_EQ(b[0], 0u);  // the first page went back
  }
  b.discard_front(2 * large);  // past the end: the size stays
  EXPECT_EQ(b.size(), large);
  PodBuffer<uint32_t> small;
  for (size_t i = 0; i < 100; ++i) small.push_back(pattern(i));
  small.discard_front(50);  // a heap block keeps its values
  EXPECT_TRUE(holds_pattern(small, 100));
}

// Rows released in order read as "" and every later row as before, whether the rows run on
// one by one or leave gaps (their numbers then stored); a sheet large enough for its buffers
// to be mapped, so that pages really go back.
TEST(SheetData, ReleasedRowsReadEmptyAndLaterRowsAsBefore) {
  for (const uint32_t gap_every : {0u, 7u}) {
    SheetData::Builder b;
    std::vector<uint32_t> rows;
    for (uint32_t r = 0; rows.size() < 200'000; ++r) {
      if (gap_every && r % gap_every == 3) continue;
      rows.push_back(r);
      b.add(r, 0, "r" + std::to_string(r));
      if (r % 3) b.add(r, 2, std::to_string(r));
    }
    SheetData d;
    ASSERT_TRUE(std::move(b).finish_fitted(nullptr, d));
    const SheetData whole = d;
    size_t released = 0;
    for (const size_t at : {size_t{0}, size_t{1}, size_t{70'001}, size_t{70'001}, size_t{150'000},
                            size_t{10}, whole.row_count() - 1, whole.row_count() + 5}) {
      d.release_rows_before(at);
      released = std::max(released, at);  // an earlier row releases nothing more
      for (size_t r = 0; r < whole.row_count(); r += (r < released ? 997 : 1))
        for (size_t c = 0; c < 3; ++c)
          ASSERT_EQ(d.cell(r, c), r < released ? "" : whole.cell(r, c))
              << "gap " << gap_every << ", released before " << at << ": " << r << "," << c;
      EXPECT_EQ(d.row_count(), whole.row_count());
      EXPECT_EQ(d.col_count(), whole.col_count());
    }
  }
}

// A builder that leaves cells out as they come (skip) or drops those it holds (keep_columns),
// at any point of the read, gives the sheet that a whole read cut afterwards gives: the same
// rectangle, the same cells, a shared index out of range failing alike.
TEST(SheetBuilder, CellsLeftOutWhileBuildingGiveTheSheetCutAfterwards) {
  auto shared = std::make_shared<SharedTexts>();
  for (const char* s : {"alpha", "beta"}) shared->add(s);
  struct Cell {
    uint32_t row, col;
    std::string text;  // "#N": shared string N
  };
  std::vector<Cell> cells;
  for (uint32_t r : {0u, 1u, 2u, 3u, 5u, 6u, 9u})
    for (uint32_t c = 1; c <= 4; ++c)
      cells.push_back({r, c, c == 2 ? "#" + std::to_string(r % 2) : std::to_string(r * 10 + c)});
  cells.push_back({7, 0, "left of every kept cell"});
  cells.push_back({11, 4, std::string(300, 'x')});  // the last row holds a left-out cell only
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return std::tie(a.row, a.col) < std::tie(b.row, b.col);
  });
  const std::vector<uint32_t> keep = {2, 3};
  const uint32_t from_row = 2;

  auto add = [](SheetData::Builder& b, const Cell& c) {
    if (c.text.starts_with('#'))
      b.add_shared(c.row, c.col, static_cast<uint32_t>(std::stoul(c.text.substr(1))));
    else
      b.add(c.row, c.col, c.text);
  };
  SheetData::Builder all;
  for (const Cell& c : cells) add(all, c);
  SheetData expected;
  ASSERT_TRUE(std::move(all).finish_fitted(shared, expected));
  expected.keep_columns(from_row, {keep.begin(), keep.end()});

  for (size_t choose_at : {size_t{0}, size_t{9}, size_t{17}, cells.size()}) {
    SheetData::Builder b;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i == choose_at) {
        ASSERT_TRUE(b.keep_columns(from_row, keep));
      }
      const Cell& c = cells[i];
      const bool out = i >= choose_at && c.row >= from_row &&
                       !std::binary_search(keep.begin(), keep.end(), c.col);
      if (!out) {
        add(b, c);
      } else if (c.text.starts_with('#')) {
        b.skip(c.row, c.col, true, static_cast<uint32_t>(std::stoul(c.text.substr(1))));
      } else {
        b.skip(c.row, c.col, false, 0);
      }
    }
    if (choose_at == cells.size()) {
      ASSERT_TRUE(b.keep_columns(from_row, keep));
    }
    EXPECT_EQ(b.cell_count(), cells.size()) << choose_at;
    SheetData::Builder first_rows;
    ASSERT_TRUE(b.copy_rows_before(from_row, first_rows));
    SheetData got, head;
    ASSERT_TRUE(std::move(first_rows).finish_fitted(shared, head));
    ASSERT_TRUE(std::move(b).finish_fitted(shared, got));
    EXPECT_EQ(head.row_count(), 2u);
    // The first rows' own rectangle starts at their leftmost cell, one column right here.
    const auto header = expected.row(1);
    EXPECT_EQ(head.row(1), std::vector<std::string>(header.begin() + 1, header.end()));
    ASSERT_EQ(got.row_count(), expected.row_count()) << choose_at;
    ASSERT_EQ(got.col_count(), expected.col_count()) << choose_at;
    EXPECT_EQ(got.stored_cell_count(), expected.stored_cell_count()) << choose_at;
    EXPECT_EQ(got.text_bytes(), expected.text_bytes()) << choose_at;
    for (size_t r = 0; r < expected.row_count(); ++r)
      EXPECT_EQ(got.row(r), expected.row(r)) << choose_at << " row " << r;
  }

  // A left-out cell naming a shared string that is not there fails as a kept one does.
  SheetData::Builder bad;
  bad.add(0, 0, "x");
  bad.skip(1, 1, true, 2);
  SheetData unused;
  EXPECT_FALSE(std::move(bad).finish_fitted(shared, unused));
  // Out of order, the cells are not cut while building.
  SheetData::Builder unordered;
  unordered.add(3, 0, "later");
  unordered.add(1, 0, "earlier");
  SheetData::Builder copy;
  EXPECT_FALSE(unordered.keep_columns(2, keep));
  EXPECT_FALSE(unordered.copy_rows_before(2, copy));
  EXPECT_THROW(unordered.skip(4, 65536, false, 0), std::length_error);
}

}  // namespace
}  // namespace kalvo
