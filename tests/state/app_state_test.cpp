#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/app_error.hpp"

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
  EXPECT_FALSE(s.workbook.has_value());
  EXPECT_TRUE(s.sheet_summaries.empty());
  EXPECT_TRUE(!s.secclass_tree && !s.wbs_tree && !s.custom_tree);
}

TEST(AppState, TodayIsAPlausibleLocalDate) {
  auto d = today_edition_date();
  EXPECT_GE(d.year, 2024);
  EXPECT_GE(d.month, 1u);
  EXPECT_LE(d.month, 12u);
  EXPECT_GE(d.day, 1u);
  EXPECT_LE(d.day, 31u);
}

TEST(SharedAppState, ReadersShareTheLock) {
  SharedAppState shared(make_app_state({2026, 1, 1}));
  auto first = shared.read();
  std::thread other([&] {
    auto second = shared.read();
    EXPECT_EQ(second->secclass_metadata.name, "SECClasS v2.0");
  });
  other.join();
}

TEST(SharedAppState, ExceptionUnderWriteLockPoisonsEveryLaterAccess) {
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
