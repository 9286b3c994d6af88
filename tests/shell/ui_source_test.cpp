#include "shell/ui_source.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "assets/ui_assets.hpp"
#include "support/paths.hpp"

namespace kalvo::shell {
namespace {

class UiFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::make_temp_dir("kalvo-ui-source");
    std::filesystem::create_directories(root_ / "dist" / "assets");
    write("dist/index.html", "<!doctype html>index");
    write("dist/assets/index-1.js", "export {};");
    write("dist/assets/index-1.css", "body{}");
    write("dist/config.json", "{}");
    write("dist/favicon.png", "png");
    write("secret.txt", "outside");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  std::filesystem::path root_;
};

TEST_F(UiFolder, ServesFilesWithTheirTypesAndIndexForPagePaths) {
  auto source = UiSource::folder(root_ / "dist");
  ASSERT_TRUE(source.available());
  struct Case {
    const char* path;
    const char* bytes;
    const char* mime;
  };
  const Case cases[] = {
      {"/", "<!doctype html>index", "text/html"},
      {"/index.html", "<!doctype html>index", "text/html"},
      {"/secclass", "<!doctype html>index", "text/html"},
      {"/export?x=1", "<!doctype html>index", "text/html"},
      {"/assets/index-1.js", "export {};", "text/javascript"},
      {"/assets/index-1.css", "body{}", "text/css"},
      {"/config.json", "{}", "application/json"},
      {"/favicon.png", "png", "image/png"},
  };
  for (const auto& c : cases) {
    auto file = source.find(c.path);
    ASSERT_TRUE(file) << c.path;
    EXPECT_EQ(file->bytes, c.bytes) << c.path;
    EXPECT_EQ(file->mime.substr(0, file->mime.find(';')), c.mime) << c.path;
  }
}

TEST_F(UiFolder, NeverLeavesTheFolder) {
  auto source = UiSource::folder(root_ / "dist");
  for (const char* path :
       {"/../secret.txt", "/assets/../../secret.txt", "/./index.html", "/missing.js", "/assets",
        "relative.html", "/assets\\..\\..\\secret.txt"}) {
    EXPECT_FALSE(source.find(path)) << path;
  }
}

TEST_F(UiFolder, AFolderWithoutIndexIsNoInterface) {
  EXPECT_FALSE(UiSource::folder(root_ / "dist" / "assets").available());
}

TEST(UiEmbedded, ServesTheBuiltInterfaceWhenTheBuildHadOne) {
  auto source = UiSource::embedded();
  if (!assets::ui_available()) {
    EXPECT_FALSE(source.available());
    EXPECT_FALSE(source.find("/"));
    GTEST_SKIP() << "this build embeds no interface (ui/dist was absent)";
  }
  auto index = source.find("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime.substr(0, 9), "text/html");
  EXPECT_NE(index->bytes.find("<html"), std::string::npos);
  auto page = source.find("/wbs");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bytes, index->bytes);
}

}  // namespace
}  // namespace kalvo::shell
