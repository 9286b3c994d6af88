// Loading the published workbook: zip inflation, shared strings, sheet XML, cell texts.
#include <benchmark/benchmark.h>

#include <exception>
#include <string>

#include "micro/bench_support.hpp"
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

}  // namespace
