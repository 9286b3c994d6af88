// A conversion validates and converts one workbook, whatever loads run meanwhile: two
// workbooks, one valid and one invalid (a duplicated code), are loaded in turn while
// conversions run, and every answer must be one of the two workbooks' own answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/registry.hpp"
#include "support/deadline.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo {
namespace {

using commands::Json;
using test::FixtureRow;

// One SECClasS table of `items` items; `duplicate` repeats the first code on the last row.
std::filesystem::path write_table(const std::filesystem::path& path, int items, bool duplicate) {
  std::vector<FixtureRow> rows = {{"Co", "Complexos - tabela"}, {"Código", "Título", "Nível"}};
  for (int i = 1; i <= items; ++i)
    rows.push_back({"Co_" + std::to_string(10 * i), "Complexo " + std::to_string(i), 2});
  if (duplicate) rows.push_back({"Co_10", "Repetido", 2});
  test::write_xlsx(path, {{"Co-Complexos", rows}});
  return path;
}

const Json kConvertArgs = {{"options", {{"sheet_names", {"Co-Complexos"}}}}};
const Json kPreviewArgs = {{"exportType", "SecClass"}, {"maxChars", 100000000}};
constexpr const char* kNoPreview = "Nenhum dado para pré-visualizar. Execute a conversão primeiro.";

struct Backend {
  explicit Backend(bool gives_memory_back) : state(make_app_state({2026, 12, 24})) {
    commands::register_all_commands(registry);
    (*state.write()).gives_memory_back = gives_memory_back;
  }
  commands::Outcome run(const std::string& name, const Json& args) {
    return commands::run_command(registry, state, name, args);
  }
  commands::Registry registry;
  SharedAppState state;
};

Json load_args(const std::filesystem::path& p) { return Json{{"path", p.string()}}; }

// Both ways a conversion runs: a long-lived host's (validation, then conversion) and a
// one-command process's (both side by side).
class ConversionSnapshot : public ::testing::TestWithParam<bool> {};

TEST_P(ConversionSnapshot, LoadsBetweenValidationAndConversionNeverMixTwoWorkbooks) {
  const test::Deadline deadline(std::chrono::seconds(300), "conversions beside loads");
  const auto dir = test::make_temp_dir("kalvo-snapshot");
  const auto valid = write_table(dir / "valid.xlsx", 5, false);
  const auto invalid = write_table(dir / "invalid.xlsx", 400, true);

  // Each workbook's own answer, one command at a time; and the valid one's stored tree.
  std::set<std::string> answers;
  std::string valid_xml;
  for (const std::filesystem::path& book : {valid, invalid}) {
    Backend solo(GetParam());
    ASSERT_TRUE(solo.run("load_excel_file", load_args(book)).ok);
    auto converted = solo.run("convert_secclass", kConvertArgs);
    ASSERT_TRUE(converted.ok) << converted.error;
    answers.insert(converted.value.dump());
    if (book == valid)
      valid_xml = solo.run("get_preview_xml", kPreviewArgs).value.get<std::string>();
  }
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_FALSE(valid_xml.empty());

  Backend shared(GetParam());
  ASSERT_TRUE(shared.run("load_excel_file", load_args(valid)).ok);
  constexpr int kConverters = 6;
  constexpr int kConversions = 150;
  std::atomic<int> converting{kConverters};
  std::atomic<int> bad_answers{0}, bad_trees{0}, conversions{0};
  std::vector<std::thread> threads;
  for (int loader = 0; loader < 2; ++loader) {
    threads.emplace_back([&, loader] {
      for (int n = loader; converting.load() > 0; ++n) {
        auto r = shared.run("load_excel_file", load_args(n % 2 ? invalid : valid));
        if (!r.ok) ADD_FAILURE() << "load: " << r.error;
      }
    });
  }
  // The invalid workbook never gives a tree: a stored tree is the valid one's, or none.
  threads.emplace_back([&] {
    while (converting.load() > 0) {
      auto r = shared.run("get_preview_xml", kPreviewArgs);
      if (r.ok ? r.value.get<std::string>() != valid_xml : r.error != kNoPreview) ++bad_trees;
    }
  });
  for (int t = 0; t < kConverters; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kConversions; ++i) {
        auto r = shared.run("convert_secclass", kConvertArgs);
        ++conversions;
        if (!r.ok || !answers.count(r.value.dump())) {
          if (bad_answers.fetch_add(1) < 3)
            ADD_FAILURE() << "an answer of neither workbook: " << (r.ok ? r.value.dump() : r.error);
        }
      }
      converting.fetch_sub(1);
    });
  }
  for (auto& th : threads) th.join();
  std::printf(
      "%d of %d conversion answers mixed two workbooks; %d previews showed a tree of "
      "the invalid one\n",
      bad_answers.load(), conversions.load(), bad_trees.load());
  EXPECT_EQ(bad_answers.load(), 0);
  EXPECT_EQ(bad_trees.load(), 0);
  EXPECT_FALSE(shared.state.poisoned());
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Concurrency, ConversionSnapshot, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "OneAfterTheOther" : "SideBySide";
                         });

}  // namespace
}  // namespace kalvo
