// Commands as the interface calls them, inside the process: SECClasS conversion of the
// thirteen tables and the 5000-character preview of the resulting tree.
#include <benchmark/benchmark.h>

#include <string>

#include "commands/registry.hpp"
#include "micro/bench_support.hpp"
#include "state/app_state.hpp"

namespace {

using kalvo::commands::Json;

struct Backend {
  kalvo::commands::Registry registry;
  kalvo::SharedAppState state{kalvo::make_app_state({2025, 7, 1})};

  Backend() {
    kalvo::commands::register_all_commands(registry);
    state.write()->workbook =
        std::make_shared<const kalvo::LoadedWorkbook>(kalvo::bench::secclass_like_workbook());
  }

  kalvo::commands::Outcome convert() {
    Json args;
    args["options"]["sheet_names"] = kalvo::bench::secclass_like_sheet_names();
    return kalvo::commands::run_command(registry, state, "convert_secclass", args);
  }
};

void BM_ConvertSecclassCommand(benchmark::State& state) {
  Backend backend;
  for (auto _ : state) {
    auto outcome = backend.convert();
    if (!outcome.ok) {
      state.SkipWithError(outcome.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_ConvertSecclassCommand)->Unit(benchmark::kMillisecond);

// The export page's preview: the whole document is built, then cut to 5000 characters.
void BM_PreviewSecclass5000(benchmark::State& state) {
  Backend backend;
  if (auto converted = backend.convert(); !converted.ok) {
    state.SkipWithError(converted.error.c_str());
    return;
  }
  const Json args = {{"exportType", "SecClass"}, {"maxChars", 5000}};
  size_t length = 0;
  for (auto _ : state) {
    auto outcome =
        kalvo::commands::run_command(backend.registry, backend.state, "get_preview_xml", args);
    if (!outcome.ok) {
      state.SkipWithError(outcome.error.c_str());
      break;
    }
    length = outcome.value.get_ref<const std::string&>().size();
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["preview_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_PreviewSecclass5000)->Unit(benchmark::kMillisecond);

}  // namespace
