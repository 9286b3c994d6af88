#include "engine/headers.hpp"

#include <gtest/gtest.h>

namespace kalvo {
namespace {

TEST(NormalizeHeader, FoldsCaseAccentsAndDropsNonAlphanumerics) {
  const std::pair<const char*, const char*> cases[] = {
      {"Código", "codigo"},
      {"CODIGO", "codigo"},
      {"CÓDIGO", "codigo"},
      {"Nível", "nivel"},
      {"NÍVEL", "nivel"},
      {"Título SECClasS", "titulosecclass"},
      {"Code:  ", "code"},
      {"GRUPO / ARTIGO", "grupoartigo"},
      {"DESCRIÇÃO", "descricao"},
      {" a_b-c\t\n.1/2 ", "abc12"},
      {"àáâãä ç èéêë ìíîï òóôõö ùúûü", "aaaaaceeeeiiiiooooouuuu"},
      {"ÀÁÂÃÄÇÈÉÊËÌÍÎÏÒÓÔÕÖÙÚÛÜ", "aaaaaceeeeiiiiooooouuuu"},
      // Other letters and digits stay as lower-cased, not folded.
      {"Åæñøýÿ", "åæñøýÿ"},
      {"ΣΑΣ", "σασ"},
      {"名前", "名前"},
      {"٣²", "٣²"},  // Arabic-Indic digit (Nd), superscript two (No)
      {"€ § © ™ ✓", ""},
      // Alphabetic in the Unicode sense, not only the letter categories: marks that belong to
      // words (U+0345, a Devanagari vowel sign) stay; a plain combining accent (U+0301) goes.
      {"A\u0345b", "a\u0345b"},
      {"\u0915\u093F", "\u0915\u093F"},
      {"e\u0301", "e"},
      {"", ""},
      {"a\xFF"
       "b",
       "ab"},  // invalid bytes are dropped
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_header(in), out) << in;
}

TEST(FindSecclassV2Header, FindsColumnsByAliasAfterNormalisation) {
  struct Case {
    std::vector<std::string> row;
    std::optional<std::array<size_t, 3>> expected;
  };
  const Case cases[] = {
      {{"Código", "Título", "Nível"}, std::array<size_t, 3>{0, 1, 2}},
      {{"CODE", "Name", "Level"}, std::array<size_t, 3>{0, 1, 2}},
      {{"Nome", "Nivel", "Codigo"}, std::array<size_t, 3>{2, 0, 1}},
      {{"", " Code : ", "x", "TITLE", "nível"}, std::array<size_t, 3>{1, 3, 4}},
      // The first match from the left wins for each column.
      {{"Code", "Título", "Título", "Nivel"}, std::array<size_t, 3>{0, 1, 3}},
      {{"Title", "Code", "Name", "Level", "Code"}, std::array<size_t, 3>{1, 0, 3}},
      // Whole-text equality: a qualified header is not the column.
      {{"Tabela", "Codigo", "Titulo SECClasS", "Nível"}, std::nullopt},
      {{"Código WBS", "Título", "Nível"}, std::nullopt},
      {{"Código", "Título"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = find_secclass_v2_header(c.row);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << ::testing::PrintToString(c.row);
    if (found) {
      EXPECT_EQ(found->code, (*c.expected)[0]);
      EXPECT_EQ(found->title, (*c.expected)[1]);
      EXPECT_EQ(found->level, (*c.expected)[2]);
    }
  }
}

TEST(SecclassPrefix, MatchesTheThirteenPrefixesCaseSensitively) {
  for (auto p : kSecclassPrefixes) {
    EXPECT_TRUE(has_secclass_prefix(p)) << p;
    EXPECT_TRUE(has_secclass_prefix(std::string(p) + "Tabela")) << p;
  }
  for (const char* name :
       {"Co_Complexos", "co-Complexos", "CO-", "Co", "", "Listagem", " Co-x", "Zz", "Fi-", "Sl-"}) {
    EXPECT_FALSE(has_secclass_prefix(name)) << name;
  }
}

}  // namespace
}  // namespace kalvo
