// The small decisions behind every request: which Host and Origin are the server's own, the
// session cookie, Brotli in Accept-Encoding, and the file names it creates and announces.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/file_names.hpp"
#include "server/request_checks.hpp"
#include "server/session_token.hpp"

namespace kalvo::server {
namespace {

TEST(RequestChecks, HostMustNameThisServer) {
  struct Case {
    std::string host;
    bool own;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:8123", true},       {"localhost:8123", true},
      {"LocalHost:8123", true},       {" 127.0.0.1:8123 ", true},
      {"127.0.0.1:812", false},       {"127.0.0.1:81234", false},
      {"127.0.0.1", false},           {"localhost", false},
      {"evil.example:8123", false},   {"127.0.0.2:8123", false},
      {"[::1]:8123", false},          {"localhost.evil:8123", false},
      {"127.0.0.1:8123:8123", false}, {"", false},
      {"0x7f000001:8123", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_host(c.host, 8123), c.own) << c.host;
  }
}

TEST(RequestChecks, OriginMustBeThisServer) {
  struct Case {
    std::string origin;
    bool own;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8123", true},
      {"http://localhost:8123", true},
      {"HTTP://localhost:8123", true},
      {"https://127.0.0.1:8123", false},
      {"http://127.0.0.1:9", false},
      {"null", false},
      {"http://evil.example", false},
      {"http://127.0.0.1:8123/", false},
      {"", false},
      {"http://", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_origin(c.origin, 8123), c.own) << c.origin;
  }
}

TEST(RequestChecks, CookieValuesByName) {
  struct Case {
    std::string header;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"kalvo_session=abc", {"abc"}},
      {"a=1; kalvo_session=abc; b=2", {"abc"}},
      {"a=1;kalvo_session=abc", {"abc"}},
      {"kalvo_session=\"abc\"", {"abc"}},
      {"xkalvo_session=abc", {}},
      {"kalvo_session_x=abc", {}},
      {"kalvo_session", {}},
      {"", {}},
      {"kalvo_session=", {""}},
      // A browser sends every cookie it holds for the host, those of other paths too.
      {"kalvo_session=x; kalvo_session=GOOD", {"x", "GOOD"}},
      {"kalvo_session=a; other=b; kalvo_session=\"c\"", {"a", "c"}},
  };
  for (const auto& c : cases) {
    auto got = cookie_values(c.header, "kalvo_session");
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.values) << c.header;
  }
}

TEST(RequestChecks, BrotliWhenListedWithAWeightAboveZero) {
  struct Case {
    std::string header;
    bool br;
  };
  const std::vector<Case> cases = {
      {"gzip, deflate, br", true},
      {"br", true},
      {"BR", true},
      {"br;q=0.5", true},
      {"br; q=1", true},
      {"br;q=0", false},
      {"br;q=0.000", false},
      {"gzip, deflate", false},
      {"", false},
      {"identity", false},
      {"brotli", false},
      {"*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accepts_brotli(c.header), c.br) << c.header;
  }
}

TEST(SessionToken, RandomHexOf128Bits) {
  auto a = make_session_token();
  auto b = make_session_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_secret(a, a));
  EXPECT_FALSE(same_secret(a, b));
  EXPECT_FALSE(same_secret(a.substr(0, 31), a));
  EXPECT_FALSE(same_secret("", a));
}

TEST(FileNames, SanitizedNamesKeepWhatIsSafe) {
  struct Case {
    std::string given;
    std::optional<std::string> safe;
  };
  const std::vector<Case> cases = {
      {"Classificação.xlsx", "Classificação.xlsx"},
      {"a/b", "a_b"},
      {"/", "_"},
      {std::string("a\0b", 3), "a_b"},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"...", "..."},
      {".hidden", ".hidden"},
      {"\xff.xlsx", std::nullopt},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), std::nullopt},
      {"   ", std::nullopt},
      {"\t \n", std::nullopt},
      {" a ", " a "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.given), c.safe) << c.given;
  }
}

TEST(FileNames, RefusalQuotesTheNameAndSaysWhy) {
  EXPECT_EQ(invalid_file_name_text(""), R"(Nome de ficheiro inválido: "" (vazio))");
  EXPECT_EQ(invalid_file_name_text("  "), R"(Nome de ficheiro inválido: "  " (só espaços))");
  EXPECT_EQ(invalid_file_name_text(".."), R"(Nome de ficheiro inválido: ".." (nome reservado))");
  EXPECT_EQ(invalid_file_name_text(std::string(256, 'n')),
            "Nome de ficheiro inválido: \"" + std::string(256, 'n') + "\" (mais de 255 bytes)");
  EXPECT_EQ(invalid_file_name_text("\xff.xlsx"),
            "Nome de ficheiro inválido: \"\xff.xlsx\" (não é UTF-8)");
}

TEST(FileNames, AttachmentNameIsPercentEncodedUtf8) {
  EXPECT_EQ(attachment_disposition("export.xml"), "attachment; filename*=UTF-8''export.xml");
  EXPECT_EQ(attachment_disposition("a b;\"ç\".xml"),
            "attachment; filename*=UTF-8''a%20b%3B%22%C3%A7%22.xml");
  EXPECT_EQ(attachment_disposition("100%'x"), "attachment; filename*=UTF-8''100%25%27x");
}

TEST(FileNames, LimitTexts) {
  EXPECT_EQ(size_limit_text(std::uint64_t{1} << 30), "1 GiB");
  EXPECT_EQ(size_limit_text(4096), "4 KiB");
  EXPECT_EQ(size_limit_text(3u << 20), "3 MiB");
  EXPECT_EQ(size_limit_text(1000), "1000 bytes");
}

}  // namespace
}  // namespace kalvo::server
