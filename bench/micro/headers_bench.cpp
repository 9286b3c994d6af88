// Header recognition: run on row 2 of every sheet at load and again by each converter.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/headers.hpp"

namespace {

// Header cells as they appear in the tables users bring: accents, capitals, punctuation.
const std::vector<std::string>& header_cells() {
  static const std::vector<std::string> cells = {
      "Código", "Título", "Nível",          "Descrição", "CODIGO",          "Titulo SECClasS",
      "Code: ", "Name",   "GRUPO / ARTIGO", "Unidade",   "Título Uniclass", "Observações gerais"};
  return cells;
}

void BM_NormalizeHeader(benchmark::State& state) {
  const auto& cells = header_cells();
  size_t bytes = 0;
  for (const auto& c : cells) bytes += c.size();
  for (auto _ : state) {
    for (const auto& c : cells) benchmark::DoNotOptimize(kalvo::normalize_header(c));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cells.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NormalizeHeader);

// A long title cell: the cost per byte when a converter normalises a data cell.
void BM_NormalizeHeaderLongText(benchmark::State& state) {
  std::string text;
  while (text.size() < 4096) text += "Revestimentos cerâmicos de paredes exteriores, ";
  for (auto _ : state) benchmark::DoNotOptimize(kalvo::normalize_header(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NormalizeHeaderLongText);

void BM_FindSecclassHeader(benchmark::State& state) {
  const std::vector<std::string> row = {"Código", "Título", "Nível", "Título Uniclass", "Notas"};
  for (auto _ : state) benchmark::DoNotOptimize(kalvo::find_secclass_v2_header(row));
}
BENCHMARK(BM_FindSecclassHeader);

}  // namespace
