// Building a classification tree: every row looks up its prefixes and its parent by code.
#include <benchmark/benchmark.h>

#include "engine/tree.hpp"
#include "micro/bench_support.hpp"
#include "support/colliding_codes.hpp"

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

// Codes crafted to collide under an unkeyed hash, against ordinary codes of the same length:
// with the keyed hash both grow linearly (time per code flat from 4,000 to 32,000 codes).
template <bool kCrafted>
void BM_TreeInsertCodes(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto codes = kCrafted ? kalvo::test::colliding_codes(n) : kalvo::test::ordinary_codes(n);
  for (auto _ : state) {
    kalvo::ClassificationTree tree;
    for (const auto& code : codes) tree.get_or_create(code);
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(BM_TreeInsertCodes<true>)->RangeMultiplier(2)->Range(4000, 32000);
BENCHMARK(BM_TreeInsertCodes<false>)->RangeMultiplier(2)->Range(4000, 32000);
