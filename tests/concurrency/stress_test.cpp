// Many threads drive one backend at once: loads, the three conversions, previews, exports and
// inspection. Every answer must come from one complete state, never a mix.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "commands/dispatcher.hpp"
#include "commands/registry.hpp"
#include "support/deadline.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo {
namespace {

using commands::Json;
using test::FixtureRow;
using test::FixtureSheet;

const char* const kKinds[] = {"SecClass", "Wbs", "Custom"};

// Workbook `k`: a SECClasS table, a bSPT sheet and a custom sheet whose titles carry k, so
// trees converted from the two workbooks differ in every kind.
std::filesystem::path write_workbook(const std::filesystem::path& dir, int k) {
  std::string tag = " v" + std::to_string(k);
  std::vector<FixtureRow> co = {{"Co", "Complexos - tabela" + tag}, {"Código", "Título", "Nível"}};
  for (int i = 1; i <= 20 + k; ++i) {
    std::string code = "Co_" + std::to_string(10 * i);
    co.push_back({code, "Complexo " + std::to_string(i) + tag, 2});
    co.push_back({code + "_10", "Parte " + std::to_string(i) + tag, 3});
  }
  std::vector<FixtureRow> wbs = {{"v01 12/2025"},
                                 {"", "WBS - AMOSTRA" + tag},
                                 {"NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO"}};
  for (int i = 1; i <= 10 + k; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%02d", i);
    wbs.push_back({1, code, "G", "Grupo " + std::to_string(i) + tag});
    wbs.push_back({2, std::string(code) + ".01", "A", "Artigo " + std::to_string(i) + tag});
  }
  std::vector<FixtureRow> custom = {{"codigo", "titulo", "parent", "descricao"}};
  for (int i = 1; i <= 8 + k; ++i) {
    std::string code = std::to_string(i);
    custom.push_back({code, "Capítulo " + code + tag, "", ""});
    custom.push_back({code + ".1", "Secção " + code + tag, code, "Descrição" + tag});
  }
  std::vector<FixtureSheet> sheets = {
      {"Co-Complexos", co}, {"WBS", wbs}, {"Classificacao", custom}};
  if (k == 2) sheets.push_back({"Notas", {{"nota"}}});
  auto path = dir / ("workbook" + std::to_string(k) + ".xlsx");
  test::write_xlsx(path, sheets);
  return path;
}

Json args_for_conversion(const std::string& kind) {
  Json a = Json::object();
  if (kind == "SecClass") {
    a["options"] = {{"sheet_names", {"Co-Complexos"}}};
  } else if (kind == "Wbs") {
    a["sheetName"] = "WBS";
    a["options"] = {{"include_informatives", true}, {"include_examples", true}};
  }
  return a;
}

std::string conversion_command(const std::string& kind) {
  if (kind == "SecClass") return "convert_secclass";
  if (kind == "Wbs") return "convert_wbs";
  return "process_personalizado_excel";
}

using test::read_file;

class Backend {
 public:
  Backend() : state_(make_app_state({2026, 12, 24})) { commands::register_all_commands(registry_); }
  commands::Outcome run(const std::string& name, const Json& args) {
    return commands::run_command(registry_, state_, name, args);
  }
  SharedAppState& state() { return state_; }

 private:
  commands::Registry registry_;
  SharedAppState state_;
};

Json load_args(const std::filesystem::path& p) { return Json{{"path", p.string()}}; }
Json preview_args(const std::string& kind) {
  return Json{{"exportType", kind}, {"maxChars", 100000000}};
}

TEST(Concurrency, ParallelCommandsAlwaysSeeCompleteStates) {
  auto dir = test::make_temp_dir("kalvo-stress");
  const std::filesystem::path books[2] = {write_workbook(dir, 1), write_workbook(dir, 2)};

  // What each workbook gives, computed one command at a time.
  std::map<std::string, std::set<std::string>> expected_xml;
  std::set<std::string> expected_names;
  for (const auto& book : books) {
    Backend solo;
    auto loaded = solo.run("load_excel_file", load_args(book));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    expected_names.insert(solo.run("get_sheet_names", Json::object()).value.dump());
    for (std::string kind : kKinds) {
      auto converted = solo.run(conversion_command(kind), args_for_conversion(kind));
      ASSERT_TRUE(converted.ok) << converted.error;
      ASSERT_TRUE(converted.value["validation"]["is_valid"].get<bool>()) << converted.value.dump();
      auto preview = solo.run("get_preview_xml", preview_args(kind));
      ASSERT_TRUE(preview.ok) << preview.error;
      expected_xml[kind].insert(preview.value.get<std::string>());
    }
  }
  for (std::string kind : kKinds) ASSERT_EQ(expected_xml[kind].size(), 2u) << kind;
  const std::set<std::string> wbs_system_names = {"WBS - AMOSTRA v1", "WBS - AMOSTRA v2"};

  Backend shared;
  ASSERT_TRUE(shared.run("load_excel_file", load_args(books[0])).ok);
  for (std::string kind : kKinds)
    ASSERT_TRUE(shared.run(conversion_command(kind), args_for_conversion(kind)).ok);

  constexpr int kThreads = 12;
  constexpr int kRounds = 60;
  std::atomic<int> failures{0};
  auto fail = [&](const std::string& what) {
    if (failures.fetch_add(1) < 10) ADD_FAILURE() << what;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
      auto export_path = dir / ("export-" + std::to_string(t) + ".xml");
      for (int round = 0; round < kRounds; ++round) {
        std::string kind = kKinds[rng() % 3];
        switch (rng() % 6) {
          case 0: {
            auto r = shared.run("load_excel_file", load_args(books[rng() % 2]));
            if (!r.ok) fail("load: " + r.error);
            break;
          }
          case 1: {
            auto r = shared.run(conversion_command(kind), args_for_conversion(kind));
            if (!r.ok || !r.value["validation"]["is_valid"].get<bool>())
              fail("convert " + kind + ": " + (r.ok ? r.value.dump() : r.error));
            break;
          }
          case 2: {
            auto r = shared.run("get_preview_xml", preview_args(kind));
            if (!r.ok)
              fail("preview: " + r.error);
            else if (!expected_xml[kind].count(r.value.get<std::string>()))
              fail("preview of " + kind + " matches no complete tree");
            break;
          }
          case 3: {
            Json a{{"exportType", kind}, {"path", export_path.string()}, {"metadata", nullptr}};
            auto r = shared.run("export_xml", a);
            if (!r.ok)
              fail("export: " + r.error);
            else if (!expected_xml[kind].count(read_file(export_path)))
              fail("export of " + kind + " matches no complete tree");
            break;
          }
          case 4: {
            auto r = shared.run("get_sheet_names", Json::object());
            if (!r.ok || !expected_names.count(r.value.dump()))
              fail("sheet names: " + r.value.dump());
            break;
          }
          default: {
            // The inspection commands, each answering from one workbook or the other.
            switch (rng() % 4) {
              case 0: {
                auto r = shared.run("get_sheet_preview",
                                    Json{{"sheetName", "Co-Complexos"}, {"maxRows", 5}});
                if (!r.ok || r.value["rows"].size() != 5) fail("sheet preview: " + r.error);
                break;
              }
              case 1: {
                auto r = shared.run("get_sheet_columns", Json{{"sheetName", "Co-Complexos"}});
                if (!r.ok || r.value != Json{"Código", "Título", "Nível"})
                  fail("sheet columns: " + (r.ok ? r.value.dump() : r.error));
                break;
              }
              case 2: {
                auto r = shared.run("get_wbs_sheet_info", Json{{"sheetName", "WBS"}});
                if (!r.ok || !r.value["is_bspt"].get<bool>() ||
                    !wbs_system_names.count(r.value["system_name"].get<std::string>()))
                  fail("WBS info: " + (r.ok ? r.value.dump() : r.error));
                break;
              }
              default: {
                auto r = shared.run("get_wbs_sheet_columns", Json{{"sheetName", "WBS"}});
                if (!r.ok || r.value != Json{"NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO"})
                  fail("WBS columns: " + (r.ok ? r.value.dump() : r.error));
                break;
              }
            }
            break;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(shared.state().poisoned());
  std::filesystem::remove_all(dir);
}

// Threads of this process now.
size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A workbook of many sheets, so that a load shares its sheets and splits each one.
std::filesystem::path write_many_sheets(const std::filesystem::path& dir) {
  std::vector<FixtureSheet> sheets;
  for (int s = 0; s < 12; ++s) {
    std::vector<FixtureRow> rows = {{"Código", "Título", "Nível"}};
    for (int i = 0; i < 300; ++i)
      rows.push_back(
          {"S" + std::to_string(s) + "_" + std::to_string(i), "Linha " + std::to_string(i), 2});
    sheets.push_back({"Folha " + std::to_string(s), rows});
  }
  auto path = dir / "many-sheets.xlsx";
  test::write_xlsx(path, sheets);
  return path;
}

TEST(Concurrency, ParallelLoadsKeepTheThreadsWithinTheExecutorsCap) {
  const test::Deadline deadline(std::chrono::seconds(300), "parallel loads");
  auto dir = test::make_temp_dir("kalvo-threads");
  const auto many = write_many_sheets(dir);
  const auto book = write_workbook(dir, 1);

  auto registry = std::make_shared<commands::Registry>();
  commands::register_all_commands(*registry);
  auto state = std::make_shared<SharedAppState>(make_app_state({2026, 12, 24}));
  constexpr int kClients = 12;
  constexpr int kRounds = 20;
  // The fixed threads: this one, the deadline's watcher and whatever the runtime keeps.
  const size_t before = thread_count();
  size_t cap = 0;
  std::atomic<size_t> most{0};
  {
    commands::Dispatcher dispatcher(registry, state);
    cap = dispatcher.executor().capacity();
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
      while (sampling.load()) {
        const size_t now = thread_count();
        for (size_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        for (int round = 0; round < kRounds; ++round) {
          auto loaded = dispatcher.invoke_and_wait("load_excel_file",
                                                   load_args((c + round) % 3 == 0 ? book : many));
          if (!loaded.ok && failures.fetch_add(1) < 5) ADD_FAILURE() << loaded.error;
          auto names = dispatcher.invoke_and_wait("get_sheet_names", Json::object());
          if (!names.ok && failures.fetch_add(1) < 5) ADD_FAILURE() << names.error;
        }
      });
    for (auto& t : clients) t.join();
    sampling.store(false);
    sampler.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(dispatcher.executor().thread_count(), cap);
  }
  // The clients and the sampler are this test's own; every other thread is the executor's.
  std::printf("threads: %zu before, at most %zu during, executor cap %zu\n", before, most.load(),
              cap);
  EXPECT_LE(most.load(), before + kClients + 1 + cap);
  EXPECT_FALSE(state->poisoned());
  std::filesystem::remove_all(dir);
}

TEST(Concurrency, AbnormalStopUnderTheWriteLockPoisonsEveryCommand) {
  // A lock that stays held after the failure would leave every later command waiting.
  const test::Deadline deadline(std::chrono::seconds(120),
                                "commands after a failure under the "
                                "write lock");
  Backend backend;
  commands::Registry registry;
  commands::register_all_commands(registry);
  registry.add("fail_while_writing", commands::Execution::Async,
               [](SharedAppState& state, const Json&) -> Json {
                 auto guard = state.write();
                 throw std::runtime_error("task failed inside");
               });
  auto failed = commands::run_command(registry, backend.state(), "fail_while_writing", {});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(backend.state().poisoned());
  // Every command that takes the lock, in either mode.
  auto dir = test::make_temp_dir("kalvo-poison");
  const std::pair<const char*, Json> later[] = {
      {"load_excel_file", Json{{"path", write_workbook(dir, 1).string()}}},
      {"get_sheet_names", Json::object()},
      {"get_sheet_columns", Json{{"sheetName", "WBS"}}},
      {"get_sheet_preview", Json{{"sheetName", "WBS"}, {"maxRows", 1}}},
      {"get_wbs_sheet_info", Json{{"sheetName", "WBS"}}},
      {"get_wbs_sheet_columns", Json{{"sheetName", "WBS"}}},
      {"convert_secclass", args_for_conversion("SecClass")},
      {"convert_wbs", args_for_conversion("Wbs")},
      {"process_personalizado_excel", Json::object()},
      {"export_xml", Json{{"exportType", "Wbs"}, {"path", (dir / "x.xml").string()}}},
      {"get_preview_xml", Json{{"exportType", "Custom"}, {"maxChars", 10}}},
  };
  for (const auto& [name, args] : later) {
    std::vector<std::thread> threads;
    std::atomic<int> poisoned{0};
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, name = name, args = args] {
        auto r = commands::run_command(registry, backend.state(), name, args);
        if (!r.ok && r.error == "poisoned lock: another task failed inside") ++poisoned;
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(poisoned.load(), 4) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.xml"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kalvo
