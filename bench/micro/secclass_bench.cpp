// The SECClasS conversion of thirteen tables (about 17,400 rows): validation pass, then the
// tree-building pass, on text cells already in memory.
#include <benchmark/benchmark.h>

#include "engine/secclass_converter.hpp"
#include "micro/bench_support.hpp"

namespace {

void BM_ValidateSecclassLike(benchmark::State& state) {
  const auto& wb = kalvo::bench::secclass_like_workbook();
  const auto& names = kalvo::bench::secclass_like_sheet_names();
  for (auto _ : state) {
    auto result = kalvo::validate_secclass(wb, names);
    if (!result.is_valid) {
      state.SkipWithError("synthetic workbook did not validate");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(
      static_cast<int64_t>(state.iterations() * kalvo::bench::secclass_like_codes().size()));
}
BENCHMARK(BM_ValidateSecclassLike)->Unit(benchmark::kMillisecond);

void BM_ConvertSecclassLike(benchmark::State& state) {
  const auto& wb = kalvo::bench::secclass_like_workbook();
  const auto& names = kalvo::bench::secclass_like_sheet_names();
  size_t nodes = 0;
  for (auto _ : state) {
    auto conversion = kalvo::convert_secclass_sheets(wb, names);
    nodes = conversion.tree.size();
    benchmark::DoNotOptimize(conversion);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nodes));
}
BENCHMARK(BM_ConvertSecclassLike)->Unit(benchmark::kMillisecond);

}  // namespace
