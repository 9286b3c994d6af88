// A code of thousands of levels makes thousands of prefix codes, each nearly as long as the
// code: the tree refuses to grow past its bound instead of taking the memory.
#include <gtest/gtest.h>

#include <string>

#include "base/app_error.hpp"
#include "engine/tree.hpp"
#include "engine/wbs_converter.hpp"

namespace kalvo {
namespace {

std::string levels(size_t n, char separator) {
  std::string code = "1";
  for (size_t i = 1; i < n; ++i) code += std::string(1, separator) + "1";
  return code;
}

std::string refusal_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Validation);
    return e.display();
  }
  return "not refused";
}

const std::string kRefusedPrefix = "Erro de validação: código com demasiados níveis: '";
const std::string kRefusedSuffix = "…' (os níveis intermédios passam de " +
                                   std::to_string(ClassificationTree::kMaxPrefixBytes) + " bytes)";

TEST(TreeLimits, OneCodeOfTooManyLevelsIsRefused) {
  ClassificationTree tree;
  const std::string code = levels(100000, '.');  // would ask for some 10 GB of prefixes
  EXPECT_EQ(refusal_of([&] { tree.ensure_prefixes(code, '.'); }),
            kRefusedPrefix + code.substr(0, 64) + kRefusedSuffix);
}

TEST(TreeLimits, ManyDeepCodesTogetherAreRefused) {
  // Each code alone stays far below the bound; together they pass it.
  ClassificationTree tree;
  const std::string tail = "_" + levels(400, '_');
  EXPECT_NE(refusal_of([&] {
              for (int i = 0; i < 100000; ++i)
                tree.ensure_prefixes("T" + std::to_string(i) + tail, '_');
            }),
            "not refused");
}

TEST(TreeLimits, RealTreesStayFarBelow) {
  // SECClasS-sized: 17,000 codes of up to five levels.
  ClassificationTree tree;
  size_t created = 0;
  for (int i = 0; i < 17000; ++i)
    created += tree.ensure_prefixes(
        "Pr_" + std::to_string(i % 90) + "_" + std::to_string(i % 97) + "_" + std::to_string(i),
        '_');
  EXPECT_GT(created, 0u);
  EXPECT_GT(tree.size(), 17000u);
}

TEST(TreeLimits, AWbsConversionWithSuchACodeFailsWithTheText) {
  const std::string code = levels(20000, '.');
  LoadedWorkbook wb;
  wb.sheets.push_back({"WBS", SheetData::from_rows({{"v01"},
                                                    {"WBS - X"},
                                                    {"NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO"},
                                                    {"1", code, "G", "Grupo"}})});
  ASSERT_TRUE(validate_wbs(wb, "WBS").validation.is_valid);
  EXPECT_EQ(refusal_of([&] { convert_wbs_sheet(wb, "WBS", {}); }),
            kRefusedPrefix + code.substr(0, 64) + kRefusedSuffix);
}

}  // namespace
}  // namespace kalvo
