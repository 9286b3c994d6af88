#include "shell/shell_options.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kalvo::shell {
namespace {

ShellOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "velmo-kalvo");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return parse_shell_options(static_cast<int>(argv.size()), argv.data());
}

TEST(ShellOptions, ReadsFlagsTheFolderAndOneWorkbook) {
  auto o = parse({"--automation", "--ui", "/srv/dist", "/tmp/Tabela.xlsx"});
  EXPECT_TRUE(o.automation);
  EXPECT_EQ(o.ui_folder->string(), "/srv/dist");
  EXPECT_EQ(*o.launch_file, "/tmp/Tabela.xlsx");
  EXPECT_EQ(o.argv.size(), 5u);

  EXPECT_TRUE(parse({"--version"}).show_version);
  EXPECT_FALSE(parse({}).launch_file);
  EXPECT_EQ(parse({"--ui=/srv/x"}).ui_folder->string(), "/srv/x");
}

TEST(ShellOptions, LaunchFileBecomesAnAbsolutePath) {
  auto relative = parse({"dados/a.xlsx"});
  EXPECT_EQ(*relative.launch_file, (std::filesystem::current_path() / "dados/a.xlsx").string());
  EXPECT_EQ(*parse({"file:///tmp/Classifica%C3%A7%C3%A3o.xlsx"}).launch_file,
            "/tmp/Classificação.xlsx");
  EXPECT_EQ(*parse({"--", "--odd-name.xlsx"}).launch_file,
            (std::filesystem::current_path() / "--odd-name.xlsx").string());
}

TEST(ShellOptions, RefusesUnknownOptionsAndSecondFiles) {
  EXPECT_THROW(parse({"--bogus"}), std::invalid_argument);
  EXPECT_THROW(parse({"--ui"}), std::invalid_argument);
  EXPECT_THROW(parse({"a.xlsx", "b.xlsx"}), std::invalid_argument);
}

}  // namespace
}  // namespace kalvo::shell
