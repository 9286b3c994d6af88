// Who may talk to the browser host: the token turns into the session cookie; without it, from
// another Host (DNS rebinding) or from another Origin, every request is refused before
// anything runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_fixture.hpp"

namespace kalvo::test {
namespace {

class AccessTest : public ServerTest {};

struct Refused {
  std::string name;
  bool cookie;
  std::string cookie_value;  // used when `cookie`; "" means the right token
  std::string host;          // "" means the server's own; PORT is replaced
  std::string origin;        // "" means none; PORT is replaced
};

std::string with_port(std::string s, int port) {
  if (auto at = s.find("PORT"); at != std::string::npos) s.replace(at, 4, std::to_string(port));
  return s;
}

TEST_F(AccessTest, RequestsWithoutSessionOrFromElsewhereAreRefusedAndRunNothing) {
  const std::string path = upload("sample.xlsx", read_file(sample_workbook()));
  const std::vector<Refused> cases = {
      {"no cookie", false, "", "", ""},
      {"wrong token", true, std::string(32, 'a'), "", ""},
      {"token prefix", true, "SHORT", "", ""},
      {"another cookie's name", true, "-", "", ""},
      {"foreign host", true, "", "evil.example:PORT", ""},
      {"own name, other port", true, "", "127.0.0.1:1", ""},
      {"host without port", true, "", "localhost", ""},
      {"foreign origin", true, "", "", "http://evil.example"},
      {"opaque origin", true, "", "", "null"},
      {"own host over https", true, "", "", "https://127.0.0.1:PORT"},
      {"own name, other port origin", true, "", "", "http://localhost:1"},
  };
  const std::string load = Json{{"cmd", "load_excel_file"}, {"args", {{"path", path}}}}.dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    if (c.cookie) {
      std::string value = c.cookie_value.empty() ? host_->token() : c.cookie_value;
      if (value == "SHORT") value = host_->token().substr(0, 16);
      if (value == "-") {
        headers.emplace("Cookie", "other=" + host_->token());
      } else {
        headers.emplace("Cookie", server::session_cookie_name(port()) + "=" + value);
      }
    }
    if (!c.host.empty()) headers.emplace("Host", with_port(c.host, port()));
    if (!c.origin.empty()) headers.emplace("Origin", with_port(c.origin, port()));
    for (const char* target :
         {"/api/invoke", "/api/upload", "/api/save-target", "/api/update-check"}) {
      auto res = client().Post(target, headers, load, "application/json");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403) << target;
      EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    }
    for (const std::string& target :
         {std::string("/"), std::string("/api/host"), "/api/download?path=" + path,
          std::string("/api/progress?id=load-1")}) {
      auto res = client().Get(target, headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403) << target;
    }
  }
  EXPECT_FALSE(workbook_loaded());
  // Only the one upload above is in the private folder, beside the record of its owner.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(private_folder()), {}), 2);
  EXPECT_TRUE(std::filesystem::exists(private_folder() / server::PrivateFolder::kOwnerFile));
  // The same request with the session runs.
  EXPECT_TRUE(invoke_raw(load).contains("ok"));
  EXPECT_TRUE(workbook_loaded());
}

TEST_F(AccessTest, OwnHostAndOriginUnderEitherNameAreAccepted) {
  for (std::string name : {"127.0.0.1", "localhost", "LOCALHOST"}) {
    SCOPED_TRACE(name);
    const std::string authority = name + ":" + std::to_string(port());
    auto res = client().Post("/api/invoke",
                             session({{"Host", authority}, {"Origin", "http://" + authority}}),
                             R"({"cmd":"get_sheet_names"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":[]})");
  }
}

TEST_F(AccessTest, TokenBecomesAStrictHttpOnlyCookieAndRedirectsHome) {
  auto res = client().Get("/?token=" + host_->token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Location"), "/");
  const std::string cookie = res->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, "kalvo_session_" + std::to_string(port()) + "=" + host_->token() +
                        "; HttpOnly; SameSite=Strict; Path=/");

  // The browser sends back the name=value part.
  const std::string pair = cookie.substr(0, cookie.find(';'));
  auto home = client().Get("/api/host", {{"Cookie", "theme=dark; " + pair}});
  ASSERT_TRUE(home);
  EXPECT_EQ(home->status, 200);
  EXPECT_EQ(home->body, R"({"name":"Velmo Kalvo","version":"2.0.6","host":"browser"})");
}

TEST_F(AccessTest, WrongTokenOrTokenFromAnotherHostGetsNoCookie) {
  struct Case {
    std::string target;
    httplib::Headers headers;
  };
  const std::vector<Case> cases = {
      {"/?token=" + std::string(32, '0'), {}},
      {"/?token=", {}},
      {"/?token=" + host_->token(), {{"Host", "evil.example:" + std::to_string(port())}}},
      {"/?token=" + host_->token(), {{"Origin", "http://evil.example"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = client().Get(c.target, c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_FALSE(res->has_header("Set-Cookie"));
  }
}

TEST_F(AccessTest, EveryAnswerCarriesTheSecurityHeadersAndNoCors) {
  struct Case {
    std::string method, target;
    bool with_session;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/host", true},     {"GET", "/api/host", false},
      {"GET", "/no-such-file", true}, {"OPTIONS", "/api/invoke", true},
      {"POST", "/api/invoke", true},  {"GET", "/?token=" + host_->token(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    httplib::Request req;
    req.method = c.method;
    req.path = c.target;
    if (c.with_session) req.headers = session({{"Origin", "http://" + own_host()}});
    if (c.method == "POST") req.body = "{}";
    auto res = client().send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data:; font-src 'self'; connect-src 'self'; object-src 'none'; "
              "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
    for (const auto& [key, value] : res->headers) {
      EXPECT_FALSE(key.starts_with("Access-Control-")) << key;
    }
    if (c.target.starts_with("/api/")) {
      EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    }
  }
}

}  // namespace
}  // namespace kalvo::test
