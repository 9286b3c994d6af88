#include "shell/link_policy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kalvo::shell {
namespace {

TEST(LinkPolicy, OnlyHttpHttpsMailtoAndTelReachTheDesktopHandler) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/ajuda", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:suporte@example.org", true},
      {"tel:+351210000000", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://example.org/x", false},
      {"kalvo://app/index.html", false},
      {"https://", false},
      {"mailto:", false},
      {"", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n--option", false},
      {" https://example.org", false},
      {"httpsx://example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_link(c.url), c.allowed) << c.url;
}

TEST(LinkPolicy, AppOriginIsTheSchemeAndHostExactly) {
  EXPECT_TRUE(is_app_origin("kalvo://app"));
  EXPECT_TRUE(is_app_origin("kalvo://app/"));
  EXPECT_TRUE(is_app_origin("kalvo://app/assets/index.js?x=1"));
  EXPECT_FALSE(is_app_origin("kalvo://application/"));
  EXPECT_FALSE(is_app_origin("kalvo://app.example.org/"));
  EXPECT_FALSE(is_app_origin("kalvo://ap"));
  EXPECT_FALSE(is_app_origin("https://app/"));
  EXPECT_FALSE(is_app_origin("file:///kalvo://app/"));
  EXPECT_FALSE(is_app_origin("about:blank"));
}

TEST(LinkPolicy, AFilesFolderLinkIsItsExistingFolderEscaped) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "kalvo pasta #1 ação";
  fs::create_directories(dir);
  std::ofstream(dir / "SECClasS_v2.0.xml") << "<x/>";
  const std::string base = fs::canonical(fs::temp_directory_path()).string();
  EXPECT_EQ(folder_link((dir / "SECClasS_v2.0.xml").string()),
            "file://" + base + "/kalvo%20pasta%20%231%20a%C3%A7%C3%A3o/");
  // A file not written yet still names its folder; a folder that does not exist, or a relative
  // path, names none.
  EXPECT_EQ(folder_link((dir / "ainda-nao.xml").string()),
            "file://" + base + "/kalvo%20pasta%20%231%20a%C3%A7%C3%A3o/");
  EXPECT_EQ(folder_link((dir / "nada" / "x.xml").string()), std::nullopt);
  EXPECT_EQ(folder_link("relativo/x.xml"), std::nullopt);
  EXPECT_EQ(folder_link(""), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kalvo::shell
