// The interface's files: the embedded, Brotli-compressed table served as stored to clients
// that take Brotli and unpacked for the others; index.html for the page paths; a folder on disk
// with --ui, nothing outside it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/mime_types.hpp"
#include "assets/ui_assets.hpp"
#include "server_fixture.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

class UiFilesTest : public ServerTest {
 protected:
  httplib::Result get(const std::string& path, const std::string& accept_encoding) {
    return client().Get(path, session({{"Accept-Encoding", accept_encoding}}));
  }
};

TEST(UiAssetTable, EveryFileOfTheBuildIsEmbeddedAndUnpacksToItsBytes) {
  const fs::path dist = source_dir() / "ui" / "dist";
  if (!kalvo::assets::ui_available())
    GTEST_SKIP() << "this build has no interface (scripts/build-ui)";
  if (!fs::is_directory(dist)) GTEST_SKIP() << "ui/dist is not present";
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string url = "/" + fs::relative(entry.path(), dist).generic_string();
    SCOPED_TRACE(url);
    const auto* asset = kalvo::assets::find_ui_asset(url);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->mime, kalvo::assets::mime_type_for(url));
    EXPECT_EQ(kalvo::assets::decompress_ui_asset(*asset), read_file(entry.path()));
  }
  EXPECT_GT(files, 0u);
  EXPECT_EQ(kalvo::assets::find_ui_asset("/"), kalvo::assets::find_ui_asset("/index.html"));
  EXPECT_EQ(kalvo::assets::find_ui_asset("/no-such-file.js"), nullptr);
}

TEST(UiAssetTable, ContentTypesByExtension) {
  using kalvo::assets::mime_type_for;
  EXPECT_EQ(mime_type_for("/assets/index-1.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("/a.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for("/f.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/f.woff"), "font/woff");
  EXPECT_EQ(mime_type_for("/i.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("/i.png"), "image/png");
  EXPECT_EQ(mime_type_for("/config.json"), "application/json");
  EXPECT_EQ(mime_type_for("/favicon.ico"), "image/x-icon");
  EXPECT_EQ(mime_type_for("/noextension"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/dir.js/file"), "application/octet-stream");
}

TEST_F(UiFilesTest, BrotliAsStoredOrUnpacked) {
  if (!kalvo::assets::ui_available()) GTEST_SKIP() << "this build has no interface";
  const auto* index = kalvo::assets::find_ui_asset("/index.html");
  const std::string html = kalvo::assets::decompress_ui_asset(*index);

  auto br = get("/", "gzip, deflate, br");
  ASSERT_TRUE(br);
  EXPECT_EQ(br->status, 200);
  EXPECT_EQ(br->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(br->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(br->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_EQ(br->body, index->brotli);

  for (std::string accept : {"identity", ""}) {
    SCOPED_TRACE(accept);
    auto plain = get("/", accept);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_EQ(plain->body, html);
  }
}

TEST_F(UiFilesTest, PagePathsGiveIndexAndScriptsAreJavascript) {
  if (!kalvo::assets::ui_available()) GTEST_SKIP() << "this build has no interface";
  const std::string html =
      kalvo::assets::decompress_ui_asset(*kalvo::assets::find_ui_asset("/index.html"));
  for (std::string page :
       {"/", "/index.html", "/welcome", "/secclass", "/wbs", "/personalizado", "/export"}) {
    SCOPED_TRACE(page);
    auto res = get(page, "identity");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, html);
  }
  for (std::string missing : {"/nowhere", "/welcome/deeper", "/assets/none.js", "/api/nothing"}) {
    auto res = get(missing, "identity");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << missing;
  }
  // The scripts the page names are served as JavaScript.
  size_t at = html.find("src=\"/assets/");
  ASSERT_NE(at, std::string::npos);
  std::string script = html.substr(at + 5, html.find('"', at + 5) - at - 5);
  auto js = get(script, "br");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->status, 200);
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript");
}

class UiFolderTest : public ServerTest {
 protected:
  void SetUp() override {
    base_ = make_temp_dir("kalvo-ui-folder");
    fs::create_directories(base_ / "dist" / "assets");
    write_file(base_ / "dist" / "index.html", "<p>dev</p>");
    write_file(base_ / "dist" / "assets" / "app.js", "console.log(1)");
    write_file(base_ / "secret.txt", "outside");
    fs::create_symlink(base_ / "secret.txt", base_ / "dist" / "link.txt");
    server::ServeOptions options;
    options.ui_dir = base_ / "dist";
    start(std::move(options));
  }
  void TearDown() override {
    ServerTest::TearDown();
    fs::remove_all(base_);
  }
  fs::path base_;
};

TEST_F(UiFolderTest, ServesTheFolderAndNothingOutsideIt) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/", 200, "<p>dev</p>"},
      {"/wbs", 200, "<p>dev</p>"},
      {"/assets/app.js", 200, "console.log(1)"},
      {"/../secret.txt", 404, ""},
      {"/assets/../../secret.txt", 404, ""},
      {"/%2e%2e/secret.txt", 404, ""},
      {"/link.txt", 404, ""},
      {"/missing.js", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    httplib::Request req;
    req.method = "GET";
    req.path = c.path;
    req.headers = session({{"Accept-Encoding", "identity"}});
    auto cli = client();
    cli.set_url_encode(false);
    auto res = cli.send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(res->body, c.body);
    }
    EXPECT_EQ(res->body.find("outside"), std::string::npos);
  }
  auto js = client().Get("/assets/app.js", session());
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript");
}

TEST(UiFolderOption, MissingFolderIsAnError) {
  auto backend = app::start_backend();
  server::ServeOptions options;
  options.ui_dir = "/nonexistent/ui/dist";
  EXPECT_THROW(server::BrowserHost(*backend.dispatcher, options), std::runtime_error);
}

}  // namespace
}  // namespace kalvo::test
