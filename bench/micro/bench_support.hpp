#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "parsers/workbook.hpp"

namespace kalvo::bench {

// The published SECClasS workbook beside the repository, or the workbook named by
// KALVO_BENCH_WORKBOOK (a generated one of the same size where the published one is absent);
// benchmarks that need it skip when it is absent.
inline std::filesystem::path published_workbook() {
  if (const char* given = std::getenv("KALVO_BENCH_WORKBOOK"); given && *given) return given;
  return std::filesystem::path(KALVO_SHARED_DIR) / "data" / "secclass-v2.0-published.xlsx";
}

// True when the workbook is there; otherwise marks the benchmark skipped.
inline bool require_published(benchmark::State& state) {
  if (std::filesystem::exists(published_workbook())) return true;
  state.SkipWithError("published SECClasS workbook not present in ../shared/data");
  return false;
}

// The thirteen table sheets in the published proportions (about 17,400 item rows), each with
// the table code and title in row 1, the Código/Título/Nível header in row 2, and codes that
// form complete trees (Co_20, Co_20_10, Co_20_10_30, ...) with Portuguese-like titles. Built
// once; needs no file, so it works where the published workbook is absent.
const LoadedWorkbook& secclass_like_workbook();
const std::vector<std::string>& secclass_like_sheet_names();

// Every item code of secclass_like_workbook(), tables first, in sheet order.
const std::vector<std::string>& secclass_like_codes();

}  // namespace kalvo::bench
