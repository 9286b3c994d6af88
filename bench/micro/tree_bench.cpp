// Building a classification tree: every row looks up its prefixes and its parent by code.
#include <benchmark/benchmark.h>

#include "engine/tree.hpp"
#include "micro/bench_support.hpp"

namespace {

void BM_TreeBuildSecclassLike(benchmark::State& state) {
  const auto& codes = kalvo::bench::secclass_like_codes();
  for (auto _ : state) {
    kalvo::ClassificationTree tree;
    for (const auto& code : codes) {
      tree.ensure_prefixes(code, '_');
      if (auto* node = tree.get(code)) tree.set_title(*node, code);
      tree.link_to_parent(code, '_');
    }
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(BM_TreeBuildSecclassLike)->Unit(benchmark::kMillisecond);

}  // namespace
