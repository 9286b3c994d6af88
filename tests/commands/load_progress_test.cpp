// How far a load has come, as a host that shows it hears it: counted by the reader on a real
// workbook, told by load_excel_file through the call's context, and never after its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/executor.hpp"
#include "commands/registry.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "state/app_state.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::commands {
namespace {

// A sheet of `rows` rows of unique texts and numbers: its part inflates to tens of MB, so it is
// streamed and parsed for a while, as the large workbooks users load are.
std::filesystem::path large_workbook(const std::string& name, int rows) {
  const auto path = test::fixture(name);
  if (std::filesystem::exists(path)) return path;
  test::FixtureSheet sheet{"Dados", {}};
  sheet.rows.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i)
    sheet.rows.push_back({"Co_" + std::to_string(i), "Título " + std::to_string(i % 5000), i,
                          i * 0.5, "Notas " + std::to_string(i % 7)});
  test::write_xlsx(path, {test::FixtureSheet{"Leia-me", {{"Notas"}}}, sheet});
  return path;
}

// The reader's count of a whole read reaches its total: every part it inflates and every
// sheet it parses is counted, in pieces or streamed, with or without helper threads.
TEST(ReadProgress, CountsTheWholeReadUpToItsTotal) {
  const struct {
    const char* name;
    int rows;
    unsigned threads;
  } cases[] = {
      {"progress-small.xlsx", 50, 8},      // parts inflated whole
      {"progress-pieces.xlsx", 60000, 8},  // a sheet held in memory, parsed in pieces
      {"progress-large.xlsx", 400000, 8},  // a sheet streamed
      {"progress-large.xlsx", 400000, 1},  // the same, all on the caller's thread
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xlsx::Limits limits;
    limits.max_threads = c.threads;
    Executor executor;
    ReadProgress progress;
    const LoadedWorkbook wb = xlsx::read_workbook(large_workbook(c.name, c.rows).string(), limits,
                                                  executor, nullptr, &progress);
    ASSERT_EQ(wb.sheets.size(), 2u);
    ASSERT_GT(progress.total.load(), 0u);
    EXPECT_EQ(progress.done.load(), progress.total.load());
    EXPECT_LT(progress.fraction(), 1.0);
    EXPECT_GT(progress.fraction(), 0.99);
  }
}

// The count moves all through the read of a large sheet, not in one step at its end: another
// thread looking at it meanwhile sees it at many points.
TEST(ReadProgress, MovesThroughTheReadOfALargeSheet) {
  const auto path = large_workbook("progress-large.xlsx", 400000);
  xlsx::Limits limits;
  limits.max_threads = 1;
  Executor executor;
  ReadProgress progress;
  std::atomic<bool> read{false};
  std::vector<double> seen;
  std::thread watcher([&] {
    while (!read.load()) {
      const double f = progress.fraction();
      if (seen.empty() || f != seen.back()) seen.push_back(f);
    }
  });
  xlsx::read_workbook(path.string(), limits, executor, nullptr, &progress);
  read = true;
  watcher.join();
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  const auto between =
      std::count_if(seen.begin(), seen.end(), [](double f) { return f > 0.05 && f < 0.95; });
  EXPECT_GE(between, 10) << seen.size() << " values seen";
}

TEST(LoadProgress, RisesWhileTheWorkbookIsReadAndEndsAtOneBeforeTheAnswer) {
  const auto path = large_workbook("progress-large.xlsx", 400000);
  Registry registry;
  register_excel_commands(registry);
  SharedAppState state(make_app_state({2025, 1, 1}));

  std::mutex mutex;
  std::vector<double> heard;
  std::atomic<bool> answered{false};
  std::atomic<int> after_answer{0};
  CallContext context;
  context.progress = [&](double fraction) {
    if (answered.load()) ++after_answer;
    std::lock_guard lock(mutex);
    heard.push_back(fraction);
  };
  const Outcome loaded =
      run_command(registry, state, "load_excel_file", {{"path", path.string()}}, context);
  answered = true;
  ASSERT_TRUE(loaded.ok) << loaded.error;
  // A ticker that outlived the answer would still be heard now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(after_answer.load(), 0);

  std::lock_guard lock(mutex);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), 1.0);
  for (size_t i = 1; i < heard.size(); ++i) EXPECT_GE(heard[i], heard[i - 1]) << "at " << i;
  for (size_t i = 0; i + 1 < heard.size(); ++i) {
    EXPECT_GE(heard[i], 0.0);
    EXPECT_LT(heard[i], 1.0);
  }
}

// A load nobody follows (kalvo invoke's) is told nothing and answers as before.
TEST(LoadProgress, ALoadNobodyFollowsAnswersTheSame) {
  const auto path = large_workbook("progress-small.xlsx", 50);
  Registry registry;
  register_excel_commands(registry);
  SharedAppState followed(make_app_state({2025, 1, 1}));
  SharedAppState alone(make_app_state({2025, 1, 1}));
  CallContext context;
  int heard = 0;
  context.progress = [&](double) { ++heard; };
  const Json args = {{"path", path.string()}};
  EXPECT_EQ(run_command(registry, followed, "load_excel_file", args, context).line(),
            run_command(registry, alone, "load_excel_file", args).line());
  EXPECT_GE(heard, 1);
}

}  // namespace
}  // namespace kalvo::commands
