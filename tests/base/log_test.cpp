#include "base/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/invoke.hpp"
#include "support/paths.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::log {
namespace {

using spdlog::level::level_enum;

constexpr const char* kExcel = "kalvo_lib::commands::excel";
constexpr const char* kParser = "kalvo_lib::parsers::excel";
constexpr const char* kConvert = "kalvo_lib::commands::convert";

TEST(LogFilter, DirectivesBareLevelsAndMostSpecificWins) {
  struct Case {
    const char* filter;
    level_enum excel, parser, convert, other;
  };
  using L = level_enum;
  const Case cases[] = {
      // Nothing set: errors only.
      {"", L::err, L::err, L::err, L::err},
      {"info", L::info, L::info, L::info, L::info},
      {"DEBUG", L::debug, L::debug, L::debug, L::debug},
      {"kalvo_lib=info", L::info, L::info, L::info, L::err},
      {"kalvo_lib=info,kalvo_lib::parsers::excel=debug", L::info, L::debug, L::info, L::err},
      // Order does not matter: the longest matching directive decides.
      {"kalvo_lib::parsers::excel=debug,kalvo_lib=info", L::info, L::debug, L::info, L::err},
      {"warn,kalvo_lib::commands=debug", L::debug, L::warn, L::debug, L::warn},
      {"kalvo_lib::commands=off,kalvo_lib=trace", L::off, L::trace, L::off, L::err},
      // Targets match by prefix, not only whole path segments.
      {"kalvo_lib::comm=info", L::info, L::err, L::info, L::err},
      // A bare target enables everything it logs.
      {"kalvo_lib::parsers", L::err, L::trace, L::err, L::err},
      {" kalvo_lib = info , ,", L::info, L::info, L::info, L::err},
      // A directive with an unknown level is ignored.
      {"kalvo_lib=loud,info", L::info, L::info, L::info, L::info},
      // The same target twice: the later directive wins.
      {"kalvo_lib=debug,kalvo_lib=warn", L::warn, L::warn, L::warn, L::err},
  };
  for (const auto& c : cases) {
    configure(c.filter, "never");
    EXPECT_EQ(target(kExcel).level(), c.excel) << c.filter;
    EXPECT_EQ(target(kParser).level(), c.parser) << c.filter;
    EXPECT_EQ(target(kConvert).level(), c.convert) << c.filter;
    EXPECT_EQ(target("other::module").level(), c.other) << c.filter;
  }
  // Loggers created after configure() get the filter too.
  configure("kalvo_lib=info", "never");
  EXPECT_EQ(target("kalvo_lib::created::later").level(), level_enum::info);
  configure("", "never");
}

class LogThroughInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir("kalvo-log");
    book_ = dir_ / "livro.xlsx";
    test::write_xlsx(
        book_, {{"Co-Complexos", {{"Co"}, {"Código", "Título", "Nível"}}}, {"Outra", {{"a"}}}});
    request_ = dir_ / "in.jsonl";
    std::ofstream(request_) << test::request("load_excel_file", {{"path", book_.string()}}).dump()
                            << '\n';
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs one load with the given environment; returns standard error.
  std::string load_with(const std::string& env, std::string* out = nullptr) {
    std::string err;
    test::run_shell("env -u KALVO_LOG -u KALVO_LOG_STYLE " + env + " '" +
                        test::kalvo_binary().string() + "' invoke < '" + request_.string() + "'",
                    out, &err);
    return err;
  }

  std::filesystem::path dir_, book_, request_;
};

TEST_F(LogThroughInvoke, SilentWithoutFilter) {
  std::string out;
  EXPECT_EQ(load_with("", &out), "");
  EXPECT_EQ(out.rfind("{\"ok\":[", 0), 0u) << out;
}

TEST_F(LogThroughInvoke, InfoForKalvoLibShowsProgressUnderTargets) {
  const std::string err = load_with("KALVO_LOG=kalvo_lib=info");
  std::vector<std::string> lines;
  std::istringstream ss(err);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << err;
  // [time stamp level target] message, in the order the load writes them.
  const std::pair<const char*, std::string> expected[] = {
      {kExcel, "A carregar ficheiro Excel: " + book_.string()},
      {kParser, "A fazer parse do ficheiro: " + book_.string()},
      {kExcel, "Ficheiro carregado com 2 folhas"},
  };
  for (size_t i = 0; i < 3; ++i) {
    const auto& line = lines[i];
    EXPECT_EQ(line.front(), '[') << line;
    EXPECT_NE(line.find(" info " + std::string(expected[i].first) + "] "), std::string::npos)
        << line;
    EXPECT_TRUE(line.ends_with("] " + expected[i].second)) << line;
    EXPECT_EQ(line.find("\x1b["), std::string::npos) << "colour on a pipe: " << line;
  }
}

TEST_F(LogThroughInvoke, DebugAddsPerSheetDetailAndStyleAlwaysColours) {
  const std::string err = load_with("KALVO_LOG=kalvo_lib::parsers=debug KALVO_LOG_STYLE=always");
  EXPECT_NE(err.find("Folha 'Co-Complexos': 2 linhas"), std::string::npos) << err;
  EXPECT_NE(err.find("Folha 'Outra': 1 linhas"), std::string::npos) << err;
  EXPECT_EQ(err.find(kExcel), std::string::npos) << err;
  EXPECT_NE(err.find("\x1b["), std::string::npos) << err;

  EXPECT_EQ(load_with("KALVO_LOG=kalvo_lib=info KALVO_LOG_STYLE=never").find("\x1b["),
            std::string::npos);
}

}  // namespace
}  // namespace kalvo::log
