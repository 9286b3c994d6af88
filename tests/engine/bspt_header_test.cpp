#include "engine/bspt_header.hpp"

#include <gtest/gtest.h>

#include "support/bspt_fixture.hpp"

namespace kalvo {
namespace {

// The eighteen headers of the published articulado's row 3, with its runs of spaces.
std::vector<std::string> bspt_row3() { return test::BsptFixture::header(); }

TEST(BsptHeader, FullRowFindsEveryColumn) {
  auto cols = match_bspt_header(bspt_row3());
  ASSERT_TRUE(cols);
  EXPECT_EQ(cols->level, 0u);
  EXPECT_EQ(cols->code, 1u);
  EXPECT_EQ(cols->kind, 2u);
  EXPECT_EQ(cols->description, 3u);
  EXPECT_EQ(cols->loin, 4u);
  EXPECT_EQ(cols->ifc_class, 5u);
  EXPECT_EQ(cols->predefined_type, 6u);
  EXPECT_EQ(cols->object_type, 7u);
  EXPECT_EQ(cols->ifc_property, 8u);
  EXPECT_EQ(cols->ef_code, 9u);
  EXPECT_EQ(cols->ef_description, 10u);
  EXPECT_EQ(cols->ss_code, 11u);
  EXPECT_EQ(cols->ss_description, 12u);
  EXPECT_EQ(cols->pr_code, 13u);
  EXPECT_EQ(cols->pr_description, 14u);
  EXPECT_EQ(cols->examples, 15u);
  EXPECT_EQ(cols->observations, 16u);
  EXPECT_EQ(cols->units, 17u);
}

TEST(BsptHeader, RequiredOnlyAnyOrderAndSpellings) {
  auto cols = match_bspt_header({"", "Grupo/Artigo", "Título", "Codigo WBS", "level"});
  ASSERT_TRUE(cols);
  EXPECT_EQ(cols->kind, 1u);
  EXPECT_EQ(cols->description, 2u);
  EXPECT_EQ(cols->code, 3u);
  EXPECT_EQ(cols->level, 4u);
  EXPECT_FALSE(cols->loin);
  EXPECT_FALSE(cols->units);
}

TEST(BsptHeader, FirstMatchFromTheLeftWins) {
  auto cols =
      match_bspt_header({"NIVEL", "WBS", "TIPO", "DESCRICAO", "WBS", "Unidades", "UNIDADES"});
  ASSERT_TRUE(cols);
  EXPECT_EQ(cols->code, 1u);
  EXPECT_EQ(cols->units, 5u);
}

TEST(BsptHeader, MissingRequiredColumnGivesNothing) {
  for (size_t drop = 0; drop < 4; ++drop) {
    auto row = bspt_row3();
    row[drop] = "outra coisa";
    EXPECT_FALSE(match_bspt_header(row)) << "without column " << drop;
  }
  EXPECT_FALSE(match_bspt_header({}));
  // Whole-text comparison: a longer header is not the column.
  EXPECT_FALSE(match_bspt_header({"NÍVEL", "WBS code", "G/A/I", "DESCRIÇÃO"}));
}

TEST(BsptHeader, NormalisationFoldsEnyeAndDropsPunctuation) {
  EXPECT_EQ(normalize_bspt_header("SECClasS       Código EF"), "secclasscodigoef");
  EXPECT_EQ(normalize_bspt_header("Año / Ñ"), "anon");
  EXPECT_EQ(normalize_bspt_header("G/A/I"), "gai");
}

}  // namespace
}  // namespace kalvo
