// Loading one workbook on this thread alone against sharing the work with the executor's
// threads (sheets, pieces of a sheet, prefetch of a streamed part). The workbook is the one
// named by KALVO_BENCH_LOAD_XLSX (bench/load-threads generates a published-size one and one
// with a single large sheet); skipped when unset.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "base/executor.hpp"
#include "parsers/xlsx_reader.hpp"

namespace {

void load(benchmark::State& state, unsigned threads) {
  const char* path = std::getenv("KALVO_BENCH_LOAD_XLSX");
  if (!path || !std::filesystem::exists(path)) {
    state.SkipWithError("KALVO_BENCH_LOAD_XLSX names no workbook");
    return;
  }
  kalvo::xlsx::Limits limits;
  limits.max_threads = threads;
  kalvo::Executor executor;  // threads started by the first load stay for the next
  size_t cells = 0;
  try {
    for (auto _ : state) {
      auto wb = kalvo::xlsx::read_workbook(path, limits, executor);
      cells = 0;
      for (const auto& s : wb.sheets) cells += s.data.stored_cell_count();
      benchmark::DoNotOptimize(wb);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["executor_threads"] = static_cast<double>(executor.thread_count());
}

void BM_LoadSingleThreaded(benchmark::State& state) { load(state, 1); }
void BM_LoadWithExecutor(benchmark::State& state) {
  load(state, kalvo::xlsx::Limits{}.max_threads);
}

BENCHMARK(BM_LoadSingleThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadWithExecutor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
