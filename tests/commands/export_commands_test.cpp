#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/app_error.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "commands/metadata_json.hpp"
#include "commands/registry.hpp"
#include "engine/xml_writer.hpp"
#include "state/app_state.hpp"
#include "support/command_test.hpp"
#include "support/file_size_limit.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace kalvo::commands {
namespace {

namespace fs = std::filesystem;

using test::read_file;

ClassificationTree accented_tree() {
  ClassificationTree tree;
  auto& root = tree.get_or_create("1").first;
  tree.set_title(root, "Fundações");
  tree.set_description(root, "Betão: ç, ã, é");
  tree.set_title(tree.get_or_create("1.1").first, "Pilares & vigas");
  tree.set_title(tree.get_or_create("1.2").first, "Lajes — pré-esforço");
  tree.add_child(root, "1.1");
  tree.add_child(root, "1.2");
  return tree;
}

ClassificationTree one_node_tree(const std::string& code) {
  ClassificationTree tree;
  tree.set_title(tree.get_or_create(code).first, "só " + code);
  return tree;
}

class ExportCommands : public test::CommandTest {
 protected:
  ExportCommands() : CommandTest(register_export_commands, {2025, 7, 5}) {
    dir_ = test::make_temp_dir("kalvo-export");
  }
  ~ExportCommands() override { fs::remove_all(dir_); }

  void store(TreeSnapshot AppState::*slot, ClassificationTree tree) {
    auto guard = state_.write();
    (*guard).*slot = std::make_shared<const ClassificationTree>(std::move(tree));
  }
  Json preview(const char* kind, uint64_t max_chars) {
    auto o = run("get_preview_xml", {{"exportType", kind}, {"maxChars", max_chars}});
    EXPECT_TRUE(o.ok) << o.error;
    return o.value;
  }
  Outcome export_to(const fs::path& path, const char* kind, Json metadata = nullptr) {
    return run("export_xml",
               {{"exportType", kind}, {"path", path.string()}, {"metadata", std::move(metadata)}});
  }
  // The whole document as the writer gives it, with the kind's default metadata.
  std::string full_document(TreeSnapshot AppState::*slot, SystemMetadata AppState::*metadata) {
    auto guard = state_.read();
    return write_classification_xml(*((*guard).*slot), (*guard).*metadata);
  }

  fs::path dir_;
};

TEST_F(ExportCommands, NothingConvertedYet) {
  for (const char* kind : {"SecClass", "Wbs", "Custom"}) {
    auto p = run("get_preview_xml", {{"exportType", kind}, {"maxChars", 5000}});
    EXPECT_EQ(p.error, "Nenhum dado para pré-visualizar. Execute a conversão primeiro.") << kind;
    auto e = export_to(dir_ / "out.xml", kind);
    EXPECT_EQ(e.error, "Nenhum dado para exportar. Execute a conversão primeiro.") << kind;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.xml"));
}

TEST_F(ExportCommands, PreviewCutsWholeCharactersAndCountsCharacters) {
  store(&AppState::custom_tree, accented_tree());
  const std::string full = full_document(&AppState::custom_tree, &AppState::custom_metadata);
  const uint64_t total = text::code_point_count(full);
  ASSERT_LT(total, full.size());
  const std::string suffix = "...\n\n[Truncado - " + std::to_string(total) + " caracteres totais]";

  EXPECT_EQ(preview("Custom", 0), suffix);
  EXPECT_EQ(preview("Custom", total), full);
  EXPECT_EQ(preview("Custom", total + 1), full);
  EXPECT_EQ(preview("Custom", UINT64_MAX), full);

  // Cut right after each accented character: the text is valid UTF-8 and holds exactly n
  // characters before the suffix.
  for (const char* letter : {"ç", "ã", "é"}) {
    const size_t at = full.find(letter);
    ASSERT_NE(at, std::string::npos);
    const uint64_t n = text::code_point_count(full.substr(0, at)) + 1;
    const std::string got = preview("Custom", n).get<std::string>();
    EXPECT_EQ(got, full.substr(0, at + std::string(letter).size()) + suffix) << letter;
  }
}

TEST_F(ExportCommands, PreviewUsesTheKindsTreeAndDefaultMetadata) {
  store(&AppState::secclass_tree, one_node_tree("Co"));
  store(&AppState::wbs_tree, one_node_tree("01"));
  store(&AppState::custom_tree, one_node_tree("X"));
  struct Case {
    const char* kind;
    const char* id;
    const char* name;
  } cases[] = {{"SecClass", "<ID>Co</ID>", "<Name>SECClasS v2.0</Name>"},
               {"Wbs", "<ID>01</ID>", "<Name>bSPT WBS</Name>"},
               {"Custom", "<ID>X</ID>", "<Name>Classificação Personalizada</Name>"}};
  for (const auto& c : cases) {
    const std::string xml = preview(c.kind, 100000).get<std::string>();
    EXPECT_NE(xml.find(c.id), std::string::npos) << c.kind;
    EXPECT_NE(xml.find(c.name), std::string::npos) << c.kind;
    EXPECT_NE(xml.find("<Year>2025</Year>"), std::string::npos);
  }
}

// The preview with the metadata the page sends is the export with that metadata, cut; absent
// or null, it is the default's, as before.
TEST_F(ExportCommands, PreviewWithMetadataIsTheExportsBeginning) {
  store(&AppState::secclass_tree, accented_tree());
  const Json edited = {{"name", "Meu sistema"},
                       {"edition_version", "v3"},
                       {"edition_date", {{"year", 2027}, {"month", 1}, {"day", 2}}},
                       {"description", "Descrição editada"},
                       {"source", ""}};
  const std::string defaults =
      full_document(&AppState::secclass_tree, &AppState::secclass_metadata);
  struct Case {
    const char* label;
    Json metadata;  // discarded: absent
    bool absent;
    Json export_metadata;
  } cases[] = {{"absent", nullptr, true, nullptr},
               {"null", nullptr, false, nullptr},
               {"edited", edited, false, edited},
               {"edited, array form",
                {"Meu sistema", "v3", {2027, 1, 2}, "Descrição editada", ""},
                false,
                edited}};
  for (const auto& c : cases) {
    Json args = {{"exportType", "SecClass"}, {"maxChars", 1000000}};
    if (!c.absent) args["metadata"] = c.metadata;
    auto p = run("get_preview_xml", args);
    ASSERT_TRUE(p.ok) << c.label << ": " << p.error;
    const fs::path out = dir_ / "out.xml";
    ASSERT_TRUE(export_to(out, "SecClass", c.export_metadata).ok) << c.label;
    EXPECT_EQ(p.value.get<std::string>(), read_file(out)) << c.label;
    if (c.export_metadata.is_null()) {
      EXPECT_EQ(p.value.get<std::string>(), defaults) << c.label;
    } else {
      EXPECT_NE(p.value.get<std::string>().find("<Name>Meu sistema</Name>"), std::string::npos);
    }
  }
  auto cut =
      run("get_preview_xml", {{"exportType", "SecClass"}, {"maxChars", 40}, {"metadata", edited}});
  ASSERT_TRUE(cut.ok);
  EXPECT_EQ(cut.value.get<std::string>().substr(0, 40), read_file(dir_ / "out.xml").substr(0, 40));

  auto bad = run("get_preview_xml",
                 {{"exportType", "SecClass"}, {"maxChars", 10}, {"metadata", {{"name", "x"}}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("invalid args `metadata` for command `get_preview_xml`"),
            std::string::npos)
      << bad.error;
}

TEST_F(ExportCommands, ExportWritesTheDocumentWithGivenOrDefaultMetadata) {
  store(&AppState::wbs_tree, accented_tree());
  const fs::path out = dir_ / "wbs.xml";

  // Log lines of the export target, captured.
  log::configure("kalvo_lib::commands::export=info", "never");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  sink->set_pattern("%v");
  log::target("kalvo_lib::commands::export").sinks().push_back(sink);

  ASSERT_TRUE(export_to(out, "Wbs").ok);
  EXPECT_EQ(read_file(out), full_document(&AppState::wbs_tree, &AppState::wbs_metadata));

  // A shorter document over the earlier one replaces it whole.
  Json metadata = {{"name", "Meu"},
                   {"edition_version", "v9"},
                   {"edition_date", {{"year", 1999}, {"month", 13}, {"day", 0}}},
                   {"description", ""},
                   {"source", "S"},
                   {"ignored", true}};
  store(&AppState::wbs_tree, one_node_tree("01"));
  ASSERT_TRUE(export_to(out, "Wbs", metadata).ok);
  const std::string written = read_file(out);
  ClassificationTree expected_tree = one_node_tree("01");
  EXPECT_EQ(written,
            write_classification_xml(expected_tree, {"Meu", "v9", {1999, 13, 0}, "", "S"}));
  EXPECT_NE(written.find("<Description></Description>"), std::string::npos);

  const auto lines = sink->last_formatted();
  log::target("kalvo_lib::commands::export").sinks().pop_back();
  log::configure("", "never");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "A exportar XML para: " + out.string() + "\n");
  EXPECT_EQ(lines[3], "XML exportado com sucesso: " + std::to_string(written.size()) + " bytes\n");
}

TEST_F(ExportCommands, FailedWritesKeepTheEarlierExport) {
  store(&AppState::secclass_tree, accented_tree());
  auto missing = export_to(dir_ / "no" / "such" / "out.xml", "SecClass");
  EXPECT_EQ(missing.error,
            "Erro ao escrever ficheiro: " +
                std::make_error_code(std::errc::no_such_file_or_directory).message());

#if defined(__unix__)
  const fs::path out = dir_ / "out.xml";
  std::ofstream(out) << "earlier export";
  // A disk that fills up half-way.
  Outcome failed;
  ASSERT_NO_FATAL_FAILURE(
      test::with_file_size_limit(100, [&] { failed = export_to(out, "SecClass"); }));
  EXPECT_EQ(failed.error, "Erro ao escrever ficheiro: " +
                              std::make_error_code(std::errc::file_too_large).message());
  EXPECT_EQ(read_file(out), "earlier export");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left
#endif
}

// Previews and exports run beside conversions that replace the tree: each answer comes from
// one whole tree, never a mix.
TEST_F(ExportCommands, ParallelReadersSeeWholeTrees) {
  store(&AppState::custom_tree, accented_tree());
  const std::string a = full_document(&AppState::custom_tree, &AppState::custom_metadata);
  store(&AppState::custom_tree, one_node_tree("X"));
  const std::string b = full_document(&AppState::custom_tree, &AppState::custom_metadata);

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i)
      store(&AppState::custom_tree, i % 2 ? accented_tree() : one_node_tree("X"));
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      const fs::path out = dir_ / ("out" + std::to_string(t) + ".xml");
      while (!stop) {
        auto p = run("get_preview_xml", {{"exportType", "Custom"}, {"maxChars", 1000000}});
        if (!p.ok || (p.value != a && p.value != b)) ++bad;
        auto e = export_to(out, "Custom");
        const std::string written = read_file(out);
        if (!e.ok || (written != a && written != b)) ++bad;
      }
    });
  }
  writer.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, 0);
}

TEST_F(ExportCommands, ArgumentDecodingTexts) {
  store(&AppState::custom_tree, one_node_tree("X"));
  const std::string path = (dir_ / "x.xml").string();
  const Json good_meta = {{"name", "N"},
                          {"edition_version", "V"},
                          {"edition_date", {{"year", 2025}, {"month", 1}, {"day", 2}}},
                          {"description", "D"},
                          {"source", "S"}};
  struct Case {
    const char* command;
    Json args;
    const char* error;  // "" for success
  } cases[] = {
      {"get_preview_xml",
       {{"maxChars", 5}},
       "invalid args `exportType` for command `get_preview_xml`: command get_preview_xml "
       "missing required key exportType"},
      {"get_preview_xml",
       {{"exportType", "Custom"}},
       "invalid args `maxChars` for command `get_preview_xml`: command get_preview_xml missing "
       "required key maxChars"},
      {"get_preview_xml",
       {{"exportType", "custom"}, {"maxChars", 5}},
       "invalid args `exportType` for command `get_preview_xml`: unknown variant `custom`, "
       "expected one of `SecClass`, `Wbs`, `Custom`"},
      {"get_preview_xml",
       {{"exportType", 3}, {"maxChars", 5}},
       "invalid args `exportType` for command `get_preview_xml`: invalid type: integer `3`, "
       "expected string or map"},
      {"get_preview_xml",
       {{"exportType", "Custom"}, {"maxChars", -1}},
       "invalid args `maxChars` for command `get_preview_xml`: invalid value: integer `-1`, "
       "expected usize"},
      {"get_preview_xml",
       {{"exportType", "Custom"}, {"maxChars", 2.5}},
       "invalid args `maxChars` for command `get_preview_xml`: invalid type: floating point "
       "`2.5`, expected usize"},
      {"export_xml",
       {{"exportType", "Custom"}, {"path", 7}},
       "invalid args `path` for command `export_xml`: invalid type: integer `7`, expected a "
       "string"},
      {"export_xml", {{"exportType", "Custom"}, {"path", path}}, ""},
      {"export_xml", {{"exportType", "Custom"}, {"path", path}, {"metadata", good_meta}}, ""},
      {"export_xml",
       {{"exportType", "Custom"}, {"path", path}, {"metadata", {"N", "V", {2025, 1, 2}, "D", "S"}}},
       ""},
      {"export_xml",
       {{"exportType", "Custom"}, {"path", path}, {"metadata", {{"name", "N"}}}},
       "invalid args `metadata` for command `export_xml`: missing field `edition_version`"},
      {"export_xml",
       {{"exportType", "Custom"}, {"path", path}, {"metadata", {"N", "V", {2025, 1, 2}}}},
       "invalid args `metadata` for command `export_xml`: invalid length 3, expected struct "
       "SystemMetadata with 5 elements"},
      {"export_xml",
       {{"exportType", "Custom"},
        {"path", path},
        {"metadata", {"N", "V", {2025, 1, 2}, "D", "S", 1}}},
       "invalid args `metadata` for command `export_xml`: invalid length 6, expected fewer "
       "elements in array"},
      {"export_xml",
       {{"exportType", "Custom"}, {"path", path}, {"metadata", "SECClasS"}},
       "invalid args `metadata` for command `export_xml`: invalid type: string \"SECClasS\", "
       "expected struct SystemMetadata"},
      {"export_xml",
       {{"exportType", "Custom"}, {"path", path}, {"metadata", {"N", "V", {2025, 1}, "D", "S"}}},
       "invalid args `metadata` for command `export_xml`: invalid length 2, expected struct "
       "EditionDate with 3 elements"},
  };
  for (const auto& c : cases) {
    auto o = run(c.command, c.args);
    if (*c.error == '\0') {
      EXPECT_TRUE(o.ok) << c.args.dump() << ": " << o.error;
    } else {
      EXPECT_EQ(o.error, c.error) << c.args.dump();
    }
  }
}

TEST_F(ExportCommands, MetadataNumberRanges) {
  auto decode = [](Json date) -> std::string {
    Json args = {{"metadata",
                  {{"name", "N"},
                   {"edition_version", "V"},
                   {"edition_date", std::move(date)},
                   {"description", ""},
                   {"source", ""}}}};
    Args a("export_xml", args);
    try {
      SystemMetadata m = decode_system_metadata(a, "metadata", args["metadata"]);
      return fmt::format("{} {} {}", m.edition_date.year, m.edition_date.month, m.edition_date.day);
    } catch (const kalvo::CommandError& e) {
      return e.text().substr(e.text().find(": ") + 2);
    }
  };
  EXPECT_EQ(decode({{"year", -2147483648LL}, {"month", 4294967295LL}, {"day", 0}}),
            "-2147483648 4294967295 0");
  EXPECT_EQ(decode({2147483647, 0, 31}), "2147483647 0 31");
  EXPECT_EQ(decode({{"year", 2147483648LL}, {"month", 1}, {"day", 1}}),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(decode({{"year", -2147483649LL}, {"month", 1}, {"day", 1}}),
            "invalid value: integer `-2147483649`, expected i32");
  EXPECT_EQ(decode({{"year", 2025}, {"month", -1}, {"day", 1}}),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(decode({{"year", 2025}, {"month", 1}, {"day", 4294967296LL}}),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(decode({{"year", 2025.0}, {"month", 1}, {"day", 1}}),
            "invalid type: floating point `2025.0`, expected i32");
  EXPECT_EQ(decode({{"year", "2025"}, {"month", 1}, {"day", 1}}),
            "invalid type: string \"2025\", expected i32");
  EXPECT_EQ(decode({{"year", 2025}, {"day", 1}}), "missing field `month`");
  EXPECT_EQ(decode(nullptr), "invalid type: null, expected struct EditionDate");
}

}  // namespace
}  // namespace kalvo::commands
