// GET /api/progress: how far a call the page follows (X-Progress-Id) has come, read while it
// works, behind the same session, Host and Origin checks as every other route.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "server_fixture.hpp"

namespace kalvo::test {
namespace {

class ProgressRouteTest : public ServerTest {
 protected:
  // `halfway` reports 0.25 and then waits for the test before it answers.
  void SetUp() override {
    server::ServeOptions options;
    options.upload_limit = kTestUploadLimit;
    start(std::move(options), [this](commands::Registry& registry) {
      registry.add_with_context(
          "halfway", commands::Execution::Async,
          [this](SharedAppState&, const Json&, const commands::CallContext& context) {
            if (context.progress) context.progress(0.25);
            reported_.set_value();
            go_on_.wait();
            return Json("done");
          });
    });
  }

  Json progress_of(const std::string& id, httplib::Headers headers) {
    auto res = client().Get("/api/progress?id=" + id, headers);
    if (!res) throw std::runtime_error("no answer from /api/progress");
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body);
  }

  std::promise<void> reported_;
  std::promise<void> go_on_promise_;
  std::shared_future<void> go_on_ = go_on_promise_.get_future().share();
};

TEST_F(ProgressRouteTest, AFollowedCallIsReadWhileItWorksAndForgottenOnceItAnswers) {
  const std::string call = Json{{"cmd", "halfway"}}.dump();
  auto answer = std::async(std::launch::async, [&] {
    return client().Post("/api/invoke", session({{"X-Progress-Id", "load-7"}}), call,
                         "application/json");
  });
  reported_.get_future().wait();

  EXPECT_EQ(progress_of("load-7", session()), Json({{"ok", 0.25}}));
  // Another id, and ids the page never gives, are followed by no call.
  for (const char* other : {"load-8", "", "load%207", "a%2Fb"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(progress_of(other, session()), Json({{"ok", nullptr}}));
  }
  // Without the session, or from elsewhere, the route is refused as every other is.
  const httplib::Headers refused[] = {
      {},
      {{"Cookie", server::session_cookie_name(port()) + "=" + std::string(32, 'a')}},
      session({{"Host", "evil.example:" + std::to_string(port())}}),
      session({{"Origin", "http://evil.example"}}),
  };
  for (const auto& headers : refused) {
    auto res = client().Get("/api/progress?id=load-7", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body.find("0.25"), std::string::npos);
  }

  go_on_promise_.set_value();
  auto res = answer.get();
  ASSERT_TRUE(res);
  EXPECT_EQ(Json::parse(res->body), Json({{"ok", "done"}}));
  EXPECT_EQ(progress_of("load-7", session()), Json({{"ok", nullptr}}));
}

}  // namespace
}  // namespace kalvo::test
