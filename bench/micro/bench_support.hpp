#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace kalvo::bench {

// The published SECClasS workbook beside the repository; benchmarks that need it skip when it
// is absent.
inline std::filesystem::path published_workbook() {
  return std::filesystem::path(KALVO_SHARED_DIR) / "data" / "secclass-v2.0-published.xlsx";
}

// True when the workbook is there; otherwise marks the benchmark skipped.
inline bool require_published(benchmark::State& state) {
  if (std::filesystem::exists(published_workbook())) return true;
  state.SkipWithError("published SECClasS workbook not present in ../shared/data");
  return false;
}

}  // namespace kalvo::bench
