// Loading the published workbook: zip inflation, shared strings, sheet XML, cell texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "micro/bench_support.hpp"
#include "parsers/pod_buffer.hpp"
#include "parsers/sheet_data.hpp"
#include "parsers/workbook.hpp"

namespace {

void BM_ReadPublishedWorkbook(benchmark::State& state) {
  if (!kalvo::bench::require_published(state)) return;
  const std::string path = kalvo::bench::published_workbook().string();
  size_t cells = 0;
  try {
    for (auto _ : state) {
      auto wb = kalvo::read_workbook(path);
      cells = 0;
      for (const auto& s : wb.sheets) cells += s.data.stored_cell_count();
      benchmark::DoNotOptimize(wb);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cells));
}
BENCHMARK(BM_ReadPublishedWorkbook)->Unit(benchmark::kMillisecond);

// Collecting the cells of a large sheet as the reader does, in pieces joined afterwards: rows
// of five columns, three shared strings and two numbers each, then fitted and resolved.
void BM_BuildLargeSheet(benchmark::State& state) {
  const uint32_t rows = static_cast<uint32_t>(state.range(0));
  constexpr uint32_t kPieces = 4;
  auto shared = std::make_shared<kalvo::SharedTexts>();
  for (uint32_t i = 0; i < rows; ++i) shared->add("Co_" + std::to_string(i) + " title");
  for (auto _ : state) {
    std::vector<kalvo::SheetData::Builder> parts(kPieces);
    for (uint32_t p = 0; p < kPieces; ++p) {
      for (uint32_t r = rows / kPieces * p; r < rows / kPieces * (p + 1); ++r) {
        auto& b = parts[p];
        b.add_shared(r, 0, r);
        b.add_shared(r, 1, (r * 7) % rows);
        for (uint32_t c = 2; c < 4; ++c) {
          size_t start = b.text().size();
          b.text() += std::to_string(r % 9 + c);
          b.commit(r, c, start);
        }
        b.add_shared(r, 4, r / 2);
      }
    }
    for (uint32_t p = 1; p < kPieces; ++p) parts[0].append(std::move(parts[p]));
    kalvo::SheetData d;
    std::move(parts[0]).finish_fitted(shared, d);
    benchmark::DoNotOptimize(d.cell(rows / 2, 1).data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows * 5);
}
BENCHMARK(BM_BuildLargeSheet)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
