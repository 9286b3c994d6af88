// Natural order of codes: the XML writer sorts every node's children with it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/natural_order.hpp"
#include "micro/bench_support.hpp"

namespace {

void BM_CompareNaturalPairs(benchmark::State& state) {
  const std::vector<std::string> codes = {
      "Ss_25_10_30", "Ss_25_10_4", "Ss_25_2",   "Pr_20_93_52_15", "01.01.02",    "01.01.10",
      "1.01",        "1.1",        "Co_20_100", "Co_20_20",       "08.01.01.01", "Zz"};
  for (auto _ : state) {
    int acc = 0;
    for (size_t i = 0; i + 1 < codes.size(); ++i)
      acc += kalvo::compare_natural(codes[i], codes[i + 1]);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (codes.size() - 1)));
}
BENCHMARK(BM_CompareNaturalPairs);

// Sorting all 17,400 codes of a SECClasS-sized classification at once.
void BM_SortSecclassLikeCodes(benchmark::State& state) {
  std::vector<std::string> codes = kalvo::bench::secclass_like_codes();
  std::reverse(codes.begin(), codes.end());
  for (auto _ : state) {
    state.PauseTiming();
    auto work = codes;
    state.ResumeTiming();
    std::sort(work.begin(), work.end(),
              [](const std::string& a, const std::string& b) { return kalvo::natural_less(a, b); });
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(BM_SortSecclassLikeCodes)->Unit(benchmark::kMillisecond);

}  // namespace
