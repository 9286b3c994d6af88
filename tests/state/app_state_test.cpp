#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/app_error.hpp"
#include "support/deadline.hpp"

namespace kalvo {
namespace {

TEST(AppState, DefaultMetadataShareTheStartDate) {
  EditionDate date{2026, 12, 24};
  auto s = make_app_state(date);
  EXPECT_EQ(s.secclass_metadata.name, "SECClasS v2.0");
  EXPECT_EQ(s.secclass_metadata.edition_version, "v2.0");
  EXPECT_EQ(s.secclass_metadata.source, "SECClasS V2.0");
  EXPECT_EQ(s.wbs_metadata.name, "bSPT WBS");
  EXPECT_EQ(s.wbs_metadata.description, "Estrutura de Decomposição do Trabalho (WBS) - bSPT");
  EXPECT_EQ(s.custom_metadata.source, "Velmo Kalvo — Personalizado");
  for (const auto* m : {&s.secclass_metadata, &s.wbs_metadata, &s.custom_metadata})
    EXPECT_EQ(m->edition_date, date);
  EXPECT_EQ(s.workbook, nullptr);
  EXPECT_TRUE(s.sheet_summaries.empty());
  EXPECT_TRUE(!s.secclass_tree && !s.wbs_tree && !s.custom_tree);
}

// The local calendar date, taken independently of the code under test (its thread-safe
// conversion and text parsing): the C library's own local time, on this test's one thread.
EditionDate local_date_now() {
  const std::time_t now = std::time(nullptr);
  const std::tm& tm = *std::localtime(&now);
  return EditionDate{tm.tm_year + 1900, static_cast<uint32_t>(tm.tm_mon + 1),
                     static_cast<uint32_t>(tm.tm_mday)};
}

// Today's date itself, not a plausible one: a fallback date must not pass. Read before and
// after, so that a run across midnight matches one of the two.
TEST(AppState, TodayIsTheLocalDate) {
  const EditionDate before = local_date_now();
  const EditionDate d = today_edition_date();
  const EditionDate after = local_date_now();
  EXPECT_TRUE(d == before || d == after) << d.year << "-" << d.month << "-" << d.day << " against "
                                         << before.year << "-" << before.month << "-" << before.day;
#ifndef _WIN32
  // In another time zone, still the local date there (zone names of the POSIX TZ database).
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  for (const char* zone : {"Pacific/Kiritimati", "Etc/GMT+12"}) {
    setenv("TZ", zone, 1);
    tzset();
    const EditionDate zone_before = local_date_now();
    const EditionDate there = today_edition_date();
    const EditionDate zone_after = local_date_now();
    EXPECT_TRUE(there == zone_before || there == zone_after) << zone;
  }
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
#endif
}

TEST(SharedAppState, ReadersShareTheLock) {
  SharedAppState shared(make_app_state({2026, 1, 1}));
  std::optional<SharedAppState::ReadGuard> first(shared.read());
  std::promise<std::string> second_read;
  auto second_name = second_read.get_future();
  std::thread other([&] {
    auto second = shared.read();
    second_read.set_value(second->secclass_metadata.name);
  });
  // Were readers exclusive, the second would wait for the first: the wait is bounded, and the
  // first lets go either way, so that a failure ends the test instead of hanging it.
  const bool entered = second_name.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  first.reset();
  other.join();
  EXPECT_TRUE(entered) << "a second reader waited while the first held the read lock";
  EXPECT_EQ(second_name.get(), "SECClasS v2.0");
}

TEST(SharedAppState, ExceptionUnderWriteLockPoisonsEveryLaterAccess) {
  // A lock left held after the failure would make the accesses below wait for ever.
  const test::Deadline deadline(std::chrono::seconds(60), "locking after a failed writer");
  SharedAppState shared(make_app_state({2026, 1, 1}));
  // An error thrown with only a read lock held does not poison.
  try {
    auto r = shared.read();
    throw std::runtime_error("reader failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(shared.poisoned());
  try {
    auto w = shared.write();
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(shared.poisoned());
  for (int mode = 0; mode < 2; ++mode) {
    try {
      if (mode == 0)
        (void)shared.read();
      else
        (void)shared.write();
      ADD_FAILURE() << "lock should be poisoned";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.text(), "poisoned lock: another task failed inside");
    }
  }
}

TEST(AppError, DisplayTextsCarryTheirPrefix) {
  using K = AppError::Kind;
  const std::pair<K, const char*> cases[] = {
      {K::FileRead, "Erro ao ler ficheiro: x"},
      {K::ExcelProcessing, "Erro ao processar Excel: x"},
      {K::XmlGeneration, "Erro ao gerar XML: x"},
      {K::Validation, "Erro de validação: x"},
      {K::InvalidMapping, "Mapeamento inválido: x"},
      {K::SheetNotFound, "Folha não encontrada: x"},
      {K::ColumnNotFound, "Coluna não encontrada: x"},
      {K::InvalidState, "Estado inválido: x"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(AppError(kind, "x").display(), text);
}

}  // namespace
}  // namespace kalvo
