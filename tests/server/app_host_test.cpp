// The browser host as the Windows application runs it (names files, installs its own updates,
// asks for the browser's pickers) against `kalvo serve`, which does none of it: what /api/host
// says, the workbooks it names and how far a named file opens the private folder's confinement.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_fixture.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

class AppHostTest : public ServerTest {
 protected:
  void start_app_host() {
    server::ServeOptions options;
    options.upload_limit = kTestUploadLimit;
    options.names_files = true;
    options.self_update = true;
    options.system_pickers = true;
    start(std::move(options));
  }
  int post_status(const std::string& path) {
    auto res = client().Post(path, session(), "{}", "application/json");
    return res ? res->status : -1;
  }
  Json named_files() {
    auto res = client().Post("/api/named-files", session(), "{}", "application/json");
    EXPECT_TRUE(res && res->status == 200);
    return Json::parse(res ? res->body : "null");
  }
};

TEST_F(AppHostTest, OnlyTheApplicationSaysAndServesWhatItDoesBeyondKalvoServe) {
  for (const char* path : {"/api/named-files", "/api/update-install", "/api/restart"})
    EXPECT_EQ(post_status(path), 404) << path;
  start_app_host();
  auto home = client().Get("/api/host", session());
  ASSERT_TRUE(home);
  EXPECT_EQ(home->body,
            R"({"name":"Velmo Kalvo","version":"2.0.6","host":"browser","updates":"install",)"
            R"("files":"named","pickers":"system"})");
  EXPECT_EQ(named_files(), Json::parse(R"({"ok":[]})"));
  EXPECT_FALSE(host_->activity().restart);
  EXPECT_EQ(post_status("/api/restart"), 204);
  EXPECT_TRUE(host_->activity().restart);
}

TEST_F(AppHostTest, ANamedWorkbookIsOfferedOnceAndOnlyReadWhereItLies) {
  start_app_host();
  const fs::path dir = make_temp_dir("kalvo-named");
  const fs::path named = dir / "Classificação.xlsx";
  fs::copy_file(sample_workbook(), named);
  fs::copy_file(sample_workbook(), dir / "other.xlsx");
  host_->name_file(named.string());

  EXPECT_EQ(named_files(), Json({{"ok", {named.string()}}}));
  EXPECT_EQ(named_files(), Json::parse(R"({"ok":[]})"));
  EXPECT_TRUE(
      invoke({{"cmd", "load_excel_file"}, {"args", {{"path", named.string()}}}}).contains("ok"));
  EXPECT_TRUE(workbook_loaded());
  // Naming a file opens it for reading alone: neither writing it nor its neighbours.
  const std::string other = (dir / "other.xlsx").string();
  EXPECT_EQ(invoke({{"cmd", "load_excel_file"}, {"args", {{"path", other}}}}),
            Json({{"err", "Caminho fora da pasta privada do servidor: " + other}}));
  EXPECT_EQ(invoke({{"cmd", "save_wbs_bspt_template"}, {"args", {{"path", named.string()}}}}),
            Json({{"err", "Caminho fora da pasta privada do servidor: " + named.string()}}));
  EXPECT_EQ(read_file(named), read_file(sample_workbook()));
}

}  // namespace
}  // namespace kalvo::test
