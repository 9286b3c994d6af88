#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "commands/registry.hpp"
#include "state/app_state.hpp"
#include "support/command_test.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "templates/store.hpp"

namespace kalvo::commands {
namespace {

namespace fs = std::filesystem;
using templates::TemplateId;

using test::read_file;

class TemplateCommands : public test::CommandTest {
 protected:
  TemplateCommands() : CommandTest(register_template_commands) {}
  ~TemplateCommands() override { fs::remove_all(dir_); }

  Json save_args(const fs::path& path, const char* lang = nullptr) {
    Json a = Json::object();
    a["path"] = path.string();
    if (lang) a["lang"] = lang;
    return a;
  }

  fs::path dir_ = test::make_temp_dir("kalvo-template-commands");
};

struct SaveCase {
  const char* command;
  const char* lang;  // nullptr: the command takes no lang
  TemplateId expected;
};

TEST_F(TemplateCommands, EachCommandWritesItsWorkbookByteForByte) {
  // lang picks English only for a two-letter "en" in any case.
  const SaveCase cases[] = {
      {"save_secclass_template", nullptr, TemplateId::Secclass},
      {"save_wbs_bspt_template", nullptr, TemplateId::WbsBspt},
      {"save_personalizado_template", "pt", TemplateId::CustomBase},
      {"save_personalizado_template", "", TemplateId::CustomBase},
      {"save_personalizado_template", "en-US", TemplateId::CustomBase},
      {"save_personalizado_template", "e", TemplateId::CustomBase},
      {"save_personalizado_template", "en", TemplateId::CustomBaseEn},
      {"save_personalizado_template", "EN", TemplateId::CustomBaseEn},
      {"save_personalizado_template", "eN", TemplateId::CustomBaseEn},
      {"save_personalizado_exemplo", "pt-PT", TemplateId::CustomExample},
      {"save_personalizado_exemplo", "english", TemplateId::CustomExample},
      {"save_personalizado_exemplo", "En", TemplateId::CustomExampleEn},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " lang=" + (c.lang ? c.lang : "(none)"));
    fs::path out = dir_ / ("out" + std::to_string(n++) + ".xlsx");
    Outcome o = run(c.command, save_args(out, c.lang));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_TRUE(o.value.is_null());
    EXPECT_EQ(read_file(out), templates::workbook(c.expected).bytes);
  }
}

TEST_F(TemplateCommands, AllFourAreSynchronous) {
  for (const char* name : {"save_secclass_template", "save_wbs_bspt_template",
                           "save_personalizado_template", "save_personalizado_exemplo"}) {
    const Command* c = registry_.find(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->execution, Execution::Sync) << name;
  }
}

TEST_F(TemplateCommands, EmbeddedWorkbooksAreTheCommittedFiles) {
  const fs::path folder = test::source_dir() / "templates";
  std::vector<std::string> names;
  for (const auto& wb : templates::all_workbooks()) {
    names.emplace_back(wb.file_name);
    ASSERT_GT(wb.bytes.size(), 4u);
    EXPECT_EQ(wb.bytes.substr(0, 4), std::string_view("PK\x03\x04", 4)) << wb.file_name;
    if (wb.id == TemplateId::Secclass && templates::secclass_is_published()) continue;
    EXPECT_EQ(read_file(folder / wb.file_name), wb.bytes) << wb.file_name;
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"secclass-v2.0.xlsx", "bspt-wbs-articulado-v01-2025.xlsx",
                                      "personalizado-base.xlsx", "personalizado-base-en.xlsx",
                                      "personalizado-exemplo-edificio.xlsx",
                                      "personalizado-exemplo-edificio-en.xlsx"}));
}

TEST_F(TemplateCommands, SavingOverAnExistingFileLeavesOneCompleteCopy) {
  fs::path out = dir_ / "modelo.xlsx";
  {
    std::ofstream old(out, std::ios::binary);
    old << std::string(100000, 'x');  // longer than the workbook: no tail may survive
  }
  for (int i = 0; i < 2; ++i) {
    Outcome o = run("save_personalizado_exemplo", save_args(out, "pt"));
    ASSERT_TRUE(o.ok) << o.error;
  }
  EXPECT_EQ(read_file(out), templates::workbook(TemplateId::CustomExample).bytes);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "temporary files left beside the target";
}

TEST_F(TemplateCommands, FailedWriteGivesTheCommandsTextAndTheSystemsReason) {
  const std::string missing_folder =
      std::make_error_code(std::errc::no_such_file_or_directory).message();
  struct Case {
    const char* command;
    const char* lang;
    const char* prefix;
  };
  const Case cases[] = {
      {"save_secclass_template", nullptr, "Erro ao escrever template SECClasS: "},
      {"save_wbs_bspt_template", nullptr, "Erro ao escrever template bSPT: "},
      {"save_personalizado_template", "en", "Erro ao escrever template: "},
      {"save_personalizado_exemplo", "pt", "Erro ao escrever exemplo: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Outcome o = run(c.command, save_args(dir_ / "no-such-folder" / "t.xlsx", c.lang));
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(o.error, std::string(c.prefix) + missing_folder);
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder")) << "no folder may be created";

    // A folder where the file should go is refused, and left alone.
    fs::create_directories(dir_ / "taken.xlsx");
    o = run(c.command, save_args(dir_ / "taken.xlsx", c.lang));
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(o.error.rfind(c.prefix, 0), 0u) << o.error;
    EXPECT_GT(o.error.size(), std::string(c.prefix).size());
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.xlsx"));
  }
}

TEST_F(TemplateCommands, MissingOrMistypedArgumentsAreRefused) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"save_secclass_template", Json::object(),
       "invalid args `path` for command `save_secclass_template`: command "
       "save_secclass_template missing required key path"},
      {"save_personalizado_template", Json{{"path", "/tmp/x.xlsx"}},
       "invalid args `lang` for command `save_personalizado_template`: command "
       "save_personalizado_template missing required key lang"},
      {"save_personalizado_exemplo", Json{{"path", "/tmp/x.xlsx"}, {"lang", 1}},
       "invalid args `lang` for command `save_personalizado_exemplo`: invalid type: integer "
       "`1`, expected a string"},
      {"save_wbs_bspt_template", Json{{"path", nullptr}},
       "invalid args `path` for command `save_wbs_bspt_template`: invalid type: null, expected "
       "a string"},
  };
  for (const auto& c : cases) {
    Outcome o = run(c.command, c.args);
    ASSERT_FALSE(o.ok) << c.command;
    EXPECT_EQ(o.error, c.error);
  }
}

}  // namespace
}  // namespace kalvo::commands
