// The classification XML of a SECClasS-sized tree (about 17,400 items): the whole document
// (export), its size alone, and the first 5000 characters (preview).
#include <benchmark/benchmark.h>

#include "engine/secclass_converter.hpp"
#include "engine/xml_writer.hpp"
#include "micro/bench_support.hpp"

namespace {

const kalvo::ClassificationTree& secclass_like_tree() {
  static const kalvo::ClassificationTree tree =
      kalvo::convert_secclass_sheets(kalvo::bench::secclass_like_workbook(),
                                     kalvo::bench::secclass_like_sheet_names())
          .tree;
  return tree;
}

const kalvo::SystemMetadata& metadata() {
  static const kalvo::SystemMetadata m{
      "SECClasS", "2.0", {2025, 7, 1}, "Sistema de classificação & tabelas", "secclass.pt"};
  return m;
}

void BM_WriteXmlSecclassLike(benchmark::State& state) {
  const auto& tree = secclass_like_tree();
  size_t bytes = 0;
  for (auto _ : state) {
    auto doc = kalvo::write_classification_xml(tree, metadata());
    bytes = doc.size();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["items"] = static_cast<double>(tree.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteXmlSecclassLike)->Unit(benchmark::kMillisecond);

// As the export writes it: in pieces handed to a callback (here one that only counts them).
void BM_StreamXmlSecclassLike(benchmark::State& state) {
  const auto& tree = secclass_like_tree();
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = kalvo::write_classification_xml(
        tree, metadata(), [](std::string_view piece) { benchmark::DoNotOptimize(piece.data()); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StreamXmlSecclassLike)->Unit(benchmark::kMillisecond);

void BM_MeasureXmlSecclassLike(benchmark::State& state) {
  const auto& tree = secclass_like_tree();
  for (auto _ : state)
    benchmark::DoNotOptimize(kalvo::measure_classification_xml(tree, metadata()));
}
BENCHMARK(BM_MeasureXmlSecclassLike)->Unit(benchmark::kMillisecond);

void BM_XmlPrefix5000SecclassLike(benchmark::State& state) {
  const auto& tree = secclass_like_tree();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvo::write_classification_xml_prefix(tree, metadata(), 5000));
  }
}
BENCHMARK(BM_XmlPrefix5000SecclassLike)->Unit(benchmark::kMillisecond);

}  // namespace
