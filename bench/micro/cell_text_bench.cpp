// Cell texts: every numeric cell of a workbook goes through the number formatting at load.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "parsers/cell_text.hpp"

namespace {

// Whole numbers as sheets store them (levels, codes typed as numbers, years, serial dates).
const std::vector<double>& whole_numbers() {
  static const std::vector<double> v = [] {
    std::vector<double> out;
    for (int i = 0; i < 1024; ++i) out.push_back(static_cast<double>((i * 7919) % 100000));
    return out;
  }();
  return v;
}

// Numbers with a fractional part: prices, quantities, codes such as 20.1, times of day.
const std::vector<double>& fractional_numbers() {
  static const std::vector<double> v = [] {
    std::vector<double> out;
    for (int i = 0; i < 1024; ++i) out.push_back(static_cast<double>(i) * 0.25 + 0.1);
    return out;
  }();
  return v;
}

void BM_CellToTextWholeNumber(benchmark::State& state) {
  const auto& nums = whole_numbers();
  for (auto _ : state) {
    for (double d : nums)
      benchmark::DoNotOptimize(kalvo::cell_to_text(kalvo::CellValue::make_number(d)));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nums.size()));
}
BENCHMARK(BM_CellToTextWholeNumber);

void BM_CellToTextFraction(benchmark::State& state) {
  const auto& nums = fractional_numbers();
  for (auto _ : state) {
    for (double d : nums)
      benchmark::DoNotOptimize(kalvo::cell_to_text(kalvo::CellValue::make_number(d)));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nums.size()));
}
BENCHMARK(BM_CellToTextFraction);

// The reader's path: appended into one arena, no temporary strings.
void BM_AppendNumberText(benchmark::State& state) {
  const auto& whole = whole_numbers();
  const auto& frac = fractional_numbers();
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (size_t i = 0; i < whole.size(); ++i) {
      kalvo::append_number_text(out, whole[i]);
      kalvo::append_number_text(out, frac[i]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * whole.size()));
}
BENCHMARK(BM_AppendNumberText);

// Large and tiny magnitudes take the slow, exact path.
void BM_CellToTextExtremeNumbers(benchmark::State& state) {
  const std::vector<double> nums = {1e20, 1e23, 123456789012345678.0, 1e-7, 2.5e-12, -0.0};
  for (auto _ : state) {
    for (double d : nums)
      benchmark::DoNotOptimize(kalvo::cell_to_text(kalvo::CellValue::make_number(d)));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nums.size()));
}
BENCHMARK(BM_CellToTextExtremeNumbers);

void BM_DecodeXEscapes(benchmark::State& state) {
  std::string base;
  while (base.size() < 4096) base += "Linha um_x000D_\nLinha dois com _x005F_ sublinhado ";
  std::string work;
  for (auto _ : state) {
    work = base;
    benchmark::DoNotOptimize(kalvo::decode_x_escapes(work.data(), work.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base.size()));
}
BENCHMARK(BM_DecodeXEscapes);

}  // namespace
