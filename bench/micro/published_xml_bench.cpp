// Preview and export of the tree converted from the published SECClasS workbook (the thirteen
// tables in tab order), inside the process as the export page calls them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "commands/registry.hpp"
#include "engine/xml_writer.hpp"
#include "micro/bench_support.hpp"
#include "state/app_state.hpp"

namespace {

using kalvo::commands::Json;

struct Published {
  kalvo::commands::Registry registry;
  kalvo::SharedAppState state{kalvo::make_app_state({2025, 7, 1})};
  std::string error;

  Published() {
    kalvo::commands::register_all_commands(registry);
    auto run = [&](const char* name, const Json& args) {
      auto o = kalvo::commands::run_command(registry, state, name, args);
      if (!o.ok) error = o.error;
      return o;
    };
    auto loaded = run("load_excel_file", {{"path", kalvo::bench::published_workbook().string()}});
    if (!loaded.ok) return;
    Json sheets = Json::array();
    for (const auto& s : loaded.value) {
      if (s.value("is_secclass_v2", false)) sheets.push_back(s["name"]);
    }
    run("convert_secclass", {{"options", {{"sheet_names", sheets}}}});
  }
};

const Published* published(benchmark::State& state) {
  if (!kalvo::bench::require_published(state)) return nullptr;
  static Published p;
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return nullptr;
  }
  return &p;
}

void BM_PublishedPreview5000(benchmark::State& state) {
  const Published* p = published(state);
  if (!p) return;
  auto& s = const_cast<Published*>(p)->state;
  const Json args = {{"exportType", "SecClass"}, {"maxChars", 5000}};
  for (auto _ : state) {
    auto o = kalvo::commands::run_command(p->registry, s, "get_preview_xml", args);
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_PublishedPreview5000)->Unit(benchmark::kMillisecond);

void BM_PublishedWriteXml(benchmark::State& state) {
  const Published* p = published(state);
  if (!p) return;
  auto& s = const_cast<Published*>(p)->state;
  size_t bytes = 0;
  for (auto _ : state) {
    auto guard = s.read();
    auto doc = kalvo::write_classification_xml(*guard->secclass_tree, guard->secclass_metadata);
    bytes = doc.size();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["items"] = static_cast<double>(s.read()->secclass_tree->size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PublishedWriteXml)->Unit(benchmark::kMillisecond);

void BM_PublishedExport(benchmark::State& state) {
  const Published* p = published(state);
  if (!p) return;
  auto& s = const_cast<Published*>(p)->state;
  const auto dir = std::filesystem::temp_directory_path() / "kalvo-bench-export";
  std::filesystem::create_directories(dir);
  const Json args = {
      {"exportType", "SecClass"}, {"path", (dir / "out.xml").string()}, {"metadata", nullptr}};
  for (auto _ : state) {
    auto o = kalvo::commands::run_command(p->registry, s, "export_xml", args);
    if (!o.ok) {
      state.SkipWithError(o.error.c_str());
      break;
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PublishedExport)->Unit(benchmark::kMillisecond);

}  // namespace
