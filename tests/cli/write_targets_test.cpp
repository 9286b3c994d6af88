// The command line and `kalvo invoke` against targets that are not ordinary files: device
// nodes (made in the test's folder), this process's standard output, a closed pipe, and
// requests that are not what they should be.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/paths.hpp"
#include "support/special_files.hpp"
#include "support/xlsx_fixture.hpp"
#include "templates/store.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using test::FixtureRow;
using test::Json;
using test::read_file;
using test::request;

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
std::string kalvo() { return "env -u KALVO_LOG " + quote(test::kalvo_binary().string()); }

// A SECClasS table whose document runs to megabytes: more than a pipe holds.
fs::path write_workbook(const fs::path& dir, int items) {
  std::vector<FixtureRow> rows = {{"Pr", "Produtos"}, {"Código", "Título", "Nível"}};
  const std::string padding(120, 'x');
  for (int i = 1; static_cast<int>(rows.size()) < items + 2; ++i)
    rows.push_back({"Pr_" + std::to_string(10 * i), "Produto " + std::to_string(i) + padding, 2});
  fs::path path = dir / "large.xlsx";
  test::write_xlsx(path, {{"Pr-Produtos", rows}});
  return path;
}

// Raw lines to `kalvo invoke`; the answer lines.
std::vector<Json> invoke_lines(const fs::path& dir, const std::vector<std::string>& lines) {
  const fs::path in = dir / "requests.jsonl";
  {
    std::ofstream f(in, std::ios::binary);
    for (const auto& l : lines) f << l << '\n';
  }
  std::string out;
  test::run_shell(kalvo() + " invoke < " + quote(in.string()), &out);
  std::vector<Json> answers;
  std::istringstream ss(out);
  for (std::string line; std::getline(ss, line);) answers.push_back(Json::parse(line));
  return answers;
}

class WriteTargetsCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new fs::path(test::make_temp_dir("kalvo-targets-cli"));
    workbook_ = new fs::path(write_workbook(*shared_, 20000));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*shared_);
    delete workbook_;
    delete shared_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<Json> load_and_convert() const {
    return {request("load_excel_file", {{"path", workbook_->string()}}),
            request("convert_secclass", {{"options", {{"sheet_names", {"Pr-Produtos"}}}}})};
  }
  std::string exported() {
    const fs::path file = dir_ / "reference.xml";
    auto r = test::invoke(
        {load_and_convert()[0], load_and_convert()[1],
         request("export_xml",
                 {{"exportType", "SecClass"}, {"path", file.string()}, {"metadata", nullptr}})});
    EXPECT_TRUE(r.at(2).contains("ok")) << r.at(2);
    return read_file(file);
  }

  fs::path dir_ = test::make_temp_dir("kalvo-targets-case");
  static fs::path* shared_;
  static fs::path* workbook_;
};
fs::path* WriteTargetsCli::shared_ = nullptr;
fs::path* WriteTargetsCli::workbook_ = nullptr;

struct Save {
  std::string what;
  std::string cmd;
  Json extra;
  std::string error_prefix;
};
const std::vector<Save>& every_save() {
  static const std::vector<Save> saves = {
      {"export",
       "export_xml",
       {{"exportType", "SecClass"}, {"metadata", nullptr}},
       "Erro ao escrever ficheiro: "},
      {"secclass template", "save_secclass_template", Json::object(),
       "Erro ao escrever template SECClasS: "},
      {"bSPT template", "save_wbs_bspt_template", Json::object(),
       "Erro ao escrever template bSPT: "},
      {"custom template",
       "save_personalizado_template",
       {{"lang", "pt"}},
       "Erro ao escrever template: "},
      {"custom example",
       "save_personalizado_exemplo",
       {{"lang", "en"}},
       "Erro ao escrever exemplo: "},
  };
  return saves;
}
Json save_request(const Save& s, const std::string& path) {
  Json args = s.extra;
  args["path"] = path;
  return request(s.cmd, args);
}

// Every save aimed at a node like /dev/full fails with the device's error; at one like
// /dev/null it succeeds; the nodes stay what they were.
TEST_F(WriteTargetsCli, EverySaveWritesDeviceNodesInPlace) {
  const fs::path full = dir_ / "full", null = dir_ / "null";
  for (const auto& [node, numbers] :
       {std::pair{full, test::kFullDevice}, std::pair{null, test::kNullDevice}}) {
    if (auto why = test::make_device(node, numbers); !why.empty()) GTEST_SKIP() << why;
  }
  std::vector<Json> requests = load_and_convert();
  for (const auto& s : every_save()) requests.push_back(save_request(s, full.string()));
  for (const auto& s : every_save()) requests.push_back(save_request(s, null.string()));
  auto answers = test::invoke(requests);
  ASSERT_EQ(answers.size(), requests.size());
  const size_t n = every_save().size();
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(every_save()[i].what);
    EXPECT_EQ(answers[2 + i].value("err", ""),
              every_save()[i].error_prefix + "No space left on device");
    EXPECT_TRUE(answers[2 + n + i].contains("ok")) << answers[2 + n + i];
  }
  for (const fs::path& node : {full, null}) {
    struct stat st;
    ASSERT_EQ(::lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << node << " was replaced";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// In `kalvo invoke` standard output carries the answers: a save aimed at it, by any name, is
// refused and every answer still comes, one line each.
TEST_F(WriteTargetsCli, InvokeRefusesToWriteIntoItsAnswers) {
  const fs::path link = dir_ / "answers.xml";
  fs::create_symlink("/proc/self/fd/1", link);
  std::vector<Json> requests = load_and_convert();
  for (const std::string& path : {std::string("/proc/self/fd/1"), link.string()})
    for (const auto& s : every_save()) requests.push_back(save_request(s, path));
  requests.push_back(request("get_sheet_names"));
  auto answers = test::invoke(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 2; i + 1 < answers.size(); ++i) {
    const std::string cmd = requests[i]["cmd"];
    EXPECT_EQ(answers[i].value("err", ""),
              "invalid args `path` for command `" + cmd +
                  "`: the path is the standard output of kalvo invoke, which carries the answers");
  }
  EXPECT_EQ(answers.back(), Json::parse(R"({"ok":["Pr-Produtos"]})"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
}

// `-o -`, `-o /dev/stdout`-like links and `template -o -` write the bytes to standard output
// and need no temporary folder.
TEST_F(WriteTargetsCli, StandardOutputNeedsNoTemporaryFolder) {
  const std::string reference = exported();
  ASSERT_GT(reference.size(), size_t{1} << 20);
  const fs::path link = dir_ / "to-stdout.xml";
  fs::create_symlink("/proc/self/fd/1", link);
  const std::string no_tmp = "TMPDIR=" + quote((dir_ / "missing").string()) + " ";
  for (const std::string& target : {std::string("-"), link.string()}) {
    SCOPED_TRACE(target);
    std::string out, err;
    EXPECT_EQ(test::run_shell(no_tmp + kalvo() + " convert secclass " + quote(workbook_->string()) +
                                  " -o " + quote(target),
                              &out, &err),
              0)
        << err;
    EXPECT_EQ(out, reference);
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));

  // In a folder of its own: a file named "-" would show there.
  const fs::path cwd = dir_ / "cwd";
  fs::create_directory(cwd);
  std::string out;
  EXPECT_EQ(test::run_shell(
                "cd " + quote(cwd.string()) + " && " + no_tmp + kalvo() + " template secclass -o -",
                &out),
            0);
  EXPECT_EQ(out, templates::workbook(templates::TemplateId::Secclass).bytes);
  EXPECT_TRUE(fs::is_empty(cwd));
}

// A reader that stops early: the conversion ends with status 2 and the write error, is not
// killed by SIGPIPE, and leaves nothing in the temporary folder.
TEST_F(WriteTargetsCli, ClosedPipeEndsCleanly) {
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  const fs::path rc = dir_ / "rc";
  std::string out, err;
  test::run_shell("{ TMPDIR=" + quote(tmp.string()) + " " + kalvo() + " convert secclass " +
                      quote(workbook_->string()) + " -o -; echo $? > " + quote(rc.string()) +
                      "; } | head -c 10",
                  &out, &err);
  EXPECT_EQ(out, "<?xml vers");
  EXPECT_EQ(read_file(rc), "2\n");
  EXPECT_EQ(err, "Erro ao escrever ficheiro: Broken pipe\n");
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(WriteTargetsCli, UnknownConvertKindIsNamed) {
  struct Case {
    std::string args, err;
  };
  const Case cases[] = {
      {"convert bogus in.xlsx -o out.xml",
       "convert: unknown kind 'bogus': expected secclass, wbs or custom\n"},
      {"convert", "convert: a kind is required: secclass, wbs or custom\n"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(test::run_shell(kalvo() + " " + c.args, nullptr, &err), 2) << c.args;
    EXPECT_EQ(err, c.err);
  }
}

// Requests that are not what they should be get an answer each, and the run goes on.
TEST_F(WriteTargetsCli, MalformedRequestsAreRefusedAndTheRunGoesOn) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += '[';
  for (int i = 0; i < 200000; ++i) deep += ']';
  std::string long_line = R"({"cmd":"get_sheet_names","args":{"x":")";
  long_line.append(size_t{16} << 20, 'a');
  long_line += "\"}}";
  const std::string with_nul = "in\\u0000.xlsx";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"cmd":"get_sheet_names","args":)" + deep + "}",
       "invalid request: arrays and objects nested deeper than 512 levels"},
      {long_line, "invalid request: a request is longer than 16777216 bytes"},
      {R"({"cmd":"get_sheet_names","args":[1]})",
       "invalid request: `args` must be an object, not sequence"},
      {R"({"cmd":"get_sheet_names","args":"x"})",
       "invalid request: `args` must be an object, not string \"x\""},
      {R"({"cmd":"get_sheet_names","args":3})",
       "invalid request: `args` must be an object, not integer `3`"},
      {R"({"cmd":"load_excel_file","args":{"path":")" + with_nul + "\"}}",
       "Erro ao processar Excel: I/O error: o caminho contém o carácter NUL (U+0000)"},
      {R"({"cmd":"export_xml","args":{"exportType":"SecClass","metadata":null,"path":")" +
           with_nul + "\"}}",
       "Erro ao escrever ficheiro: o caminho contém o carácter NUL (U+0000)"},
      {R"({"cmd":"save_secclass_template","args":{"path":")" + with_nul + "\"}}",
       "Erro ao escrever template SECClasS: o caminho contém o carácter NUL (U+0000)"},
      {R"({"cmd":"save_personalizado_exemplo","args":{"lang":"pt","path":")" + with_nul + "\"}}",
       "Erro ao escrever exemplo: o caminho contém o carácter NUL (U+0000)"},
  };
  std::vector<std::string> lines = {load_and_convert()[0].dump(), load_and_convert()[1].dump()};
  for (const auto& [line, err] : cases) lines.push_back(line);
  lines.push_back(R"({"cmd":"get_sheet_names","args":null})");
  lines.push_back(R"({"cmd":"get_sheet_names"})");
  auto answers = invoke_lines(dir_, lines);
  ASSERT_EQ(answers.size(), lines.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first.substr(0, 60));
    EXPECT_EQ(answers[2 + i].value("err", ""), cases[i].second) << answers[2 + i];
  }
  for (size_t i = answers.size() - 2; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], Json::parse(R"({"ok":["Pr-Produtos"]})"));
}

}  // namespace
}  // namespace kalvo
