// POST /api/update-check of the browser host: answered like /api/invoke. This build has no
// update server configured (or no updater at all), so every check fails with its text.
#include <gtest/gtest.h>

#include "server_fixture.hpp"

namespace kalvo::test {
namespace {

using UpdateCheckTest = ServerTest;

TEST_F(UpdateCheckTest, AnswersTheUpdatersTextWhenNoUpdateServerIsConfigured) {
  for (const std::string body : {"{}", "", "not json"}) {
    SCOPED_TRACE(body);
    auto res = client().Post("/api/update-check", session(), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    Json answer = Json::parse(res->body);
    ASSERT_TRUE(answer.is_object());
    ASSERT_EQ(answer.size(), 1u) << res->body;
    const std::string text = answer.at("err").get<std::string>();
    EXPECT_TRUE(text ==
                    "Atualizações não configuradas: esta versão não tem servidor de atualizações" ||
                text == "Esta compilação não inclui o atualizador")
        << text;
  }
}

TEST_F(UpdateCheckTest, OnlyPostChecks) {
  auto res = client().Get("/api/update-check", session());
  ASSERT_TRUE(res);
  EXPECT_NE(res->status, 200);
}

}  // namespace
}  // namespace kalvo::test
