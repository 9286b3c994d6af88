#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/sheet_data.hpp"

namespace kalvo {

class Executor;

struct NamedSheet {
  std::string name;
  SheetData data;
};

// A workbook read whole into text cells. Sheets keep the workbook's tab order.
struct LoadedWorkbook {
  std::string file_name;  // last path component, invalid UTF-8 replaced; "" when none
  std::string path;       // exactly as the caller gave it
  std::vector<NamedSheet> sheets;

  // Exact, case-sensitive lookup; the first sheet of that name.
  const SheetData* find(std::string_view name) const noexcept {
    for (const auto& s : sheets)
      if (s.name == name) return &s.data;
    return nullptr;
  }
};

// Which sheets a read keeps, for a caller that needs only some of them (a conversion). The
// parts every read needs are read as always. The part of every worksheet is still inflated,
// so a damaged zip entry fails the read as it fails a whole one; a sheet that is not kept is
// not parsed (beyond its first rows when `by_head` is asked) and is not in the workbook.
struct SheetFilter {
  // Sheets kept by their name.
  std::function<bool(std::string_view name)> by_name;
  // Sheets not kept by name are kept when `by_head` says so of their first `head_rows` rows
  // (a SheetData of those rows alone, fitted as a whole sheet is). It sees the whole sheet
  // when the sheet is short, or when its cells are not written in order.
  size_t head_rows = 0;
  std::function<bool(const SheetData& head)> by_head;

  // The cells a caller never reads, which a sheet kept need not hold: past its first
  // `first_rows` rows, those of the columns that `read` does not list. `read` is given those
  // rows (a SheetData fitted as a whole sheet is) and answers positions in their rectangle,
  // ascending, or nothing when every column is read. The sheet's rectangle, its first rows
  // and the cells of those columns stay as a whole read gives them; when a later cell falls
  // among the first rows, the sheet is read with every column.
  struct Columns {
    size_t first_rows = 0;
    std::function<std::optional<std::vector<size_t>>(const SheetData& first)> read;
  } columns;
};

// How far a read has come, for a caller that shows it. The reading threads add to `done` the
// bytes of the parts they inflate and then of the sheets they parse, against `total`, set once
// the package says how large its parts are; any thread may look at fraction() meanwhile.
struct ReadProgress {
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};

  // Below 1 (a read that falls back to parsing a part again counts it twice): the end is the
  // caller's to announce, once the read has returned. 0 until the total is known.
  double fraction() const noexcept {
    const uint64_t t = total.load(std::memory_order_relaxed);
    if (t == 0) return 0;
    const double f =
        static_cast<double>(done.load(std::memory_order_relaxed)) / static_cast<double>(t);
    return std::min(f, 0.999);
  }
};

// Reads every sheet of the Office Open XML workbook at `path` into text cells, sharing the
// work of large workbooks with `executor`'s free threads.
// Throws AppError(ExcelProcessing) with the reader's message when the file cannot be used.
LoadedWorkbook read_workbook(const std::string& path, Executor& executor,
                             ReadProgress* progress = nullptr);
// The same with an executor of its own for this call.
LoadedWorkbook read_workbook(const std::string& path);
// Only the sheets that `filter` keeps; errors as above.
LoadedWorkbook read_workbook(const std::string& path, const SheetFilter& filter,
                             Executor& executor);

}  // namespace kalvo
