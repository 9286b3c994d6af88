// diagnose_file on files a user may pick instead of a workbook: legacy and protected Excel
// files, other Office documents, other zips and files that are no container at all. The load's
// own answers stay as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/command_test.hpp"
#include "support/files.hpp"
#include "support/package_builder.hpp"
#include "support/paths.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kContentTypesNs =
    "http://schemas.openxmlformats.org/package/2006/content-types";

std::string content_types(const std::string& main_part, const std::string& type) {
  return std::string(R"(<?xml version="1.0"?><Types xmlns=")") + kContentTypesNs +
         R"("><Default Extension="xml" ContentType="application/xml"/><Override PartName="/)" +
         main_part + R"(" ContentType="application/vnd.openxmlformats-officedocument.)" + type +
         R"("/></Types>)";
}

class DiagnoseFile : public test::CommandTest {
 protected:
  DiagnoseFile() : CommandTest(register_excel_commands) {}

  // kind and detail of the answer for `path`.
  std::pair<std::string, std::string> diagnosed(const fs::path& path) {
    Json j = ok("diagnose_file", {{"path", path.string()}});
    EXPECT_EQ(j.size(), 2u) << j.dump();
    return {j.value("kind", ""), j.value("detail", "")};
  }
  std::string load_error(const fs::path& path) {
    return err("load_excel_file", {{"path", path.string()}});
  }
};

TEST_F(DiagnoseFile, EachKindOfFile) {
  using test::compound_file;
  using test::fixture;
  using test::write_file;
  using test::write_zip;
  write_file(fixture("d-legacy.xls"), compound_file({"Workbook", "\x05SummaryInformation"}));
  write_file(fixture("d-legacy95.xls"), compound_file({"Book"}));
  write_file(fixture("d-protected.xlsx"), compound_file({"EncryptionInfo", "EncryptedPackage"}));
  write_file(fixture("d-word.doc"), compound_file({"WordDocument", "1Table"}));
  write_file(fixture("d-slides.ppt"), compound_file({"PowerPoint Document", "Current User"}));
  write_file(fixture("d-other-ole.xlsx"), compound_file({"__substg1.0_0037001F"}));
  write_zip(fixture("d-slides.xlsx"),
            {{"[Content_Types].xml",
              content_types("ppt/presentation.xml", "presentationml.presentation.main+xml")},
             {"ppt/presentation.xml", "<p:presentation/>"}});
  write_zip(fixture("d-letter.xlsx"),
            {{"[Content_Types].xml",
              content_types("word/document.xml", "wordprocessingml.document.main+xml")},
             {"word/document.xml", "<w:document/>"}});
  // Without content types the usual part names tell.
  write_zip(fixture("d-bare-slides.xlsx"), {{"ppt/presentation.xml", "<p:presentation/>"}});
  write_zip(fixture("d-sheet.ods"), {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                     {"content.xml", "<office:document-content/>"}});
  test::write_xlsx(fixture("d-good.xlsx"), {{"S", {{"a", 1}, {"b", 2}}, 0, 0}});
  const std::string good = test::read_file(fixture("d-good.xlsx"));
  write_file(fixture("d-truncated.xlsx"), good.substr(0, good.size() / 2));
  write_file(fixture("d-text.xlsx"), "code;title\n1;Um\n");
  write_file(fixture("d-empty.xlsx"), "");
  fs::create_directories(fixture("d-folder.xlsx"));

  struct Case {
    const char* file;
    const char* kind;
    const char* detail;
  } cases[] = {
      {"d-good.xlsx", "xlsx", "pacote Office Open XML: livro Excel"},
      {"d-legacy.xls", "xls", "livro Excel 97–2003 (.xls, ficheiro composto OLE)"},
      {"d-legacy95.xls", "xls", "livro Excel 97–2003 (.xls, ficheiro composto OLE)"},
      {"d-protected.xlsx", "encrypted",
       "livro protegido por palavra-passe (ficheiro composto OLE com EncryptionInfo e "
       "EncryptedPackage)"},
      {"d-word.doc", "other_office", "documento Word 97–2003 (.doc, ficheiro composto OLE)"},
      {"d-slides.ppt", "other_office",
       "apresentação PowerPoint 97–2003 (.ppt, ficheiro composto OLE)"},
      {"d-other-ole.xlsx", "not_a_workbook", "ficheiro composto OLE sem livro Excel"},
      {"d-slides.xlsx", "other_office", "pacote Office Open XML: apresentação PowerPoint"},
      {"d-letter.xlsx", "other_office", "pacote Office Open XML: documento Word"},
      {"d-bare-slides.xlsx", "other_office",
       "pacote Office Open XML: apresentação PowerPoint (ppt/presentation.xml)"},
      {"d-sheet.ods", "not_a_workbook", "arquivo zip de 2 entradas, sem livro Excel"},
      {"d-truncated.xlsx", "unreadable",
       "pacote zip danificado ou cortado: o seu diretório não se lê"},
      {"d-text.xlsx", "not_a_workbook", "nem pacote zip nem ficheiro composto OLE"},
      {"d-empty.xlsx", "not_a_workbook", "ficheiro vazio"},
      {"d-folder.xlsx", "unreadable", "O ficheiro não pode ser lido: Is a directory"},
      {"d-missing.xlsx", "unreadable", "O ficheiro não pode ser lido: No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto [kind, detail] = diagnosed(fixture(c.file));
    EXPECT_EQ(kind, c.kind) << c.file;
    EXPECT_EQ(detail, c.detail) << c.file;
  }

  // The load answers as it always has; the diagnosis only adds to it.
  const std::string not_zip =
      "Erro ao processar Excel: Zip error: invalid Zip archive: Could not find EOCD";
  EXPECT_EQ(load_error(fixture("d-legacy.xls")), not_zip);
  EXPECT_EQ(load_error(fixture("d-text.xlsx")), not_zip);
  EXPECT_EQ(load_error(fixture("d-protected.xlsx")),
            "Erro ao processar Excel: Workbook is password protected");
  EXPECT_EQ(load_error(fixture("d-slides.xlsx")).rfind("Erro ao processar Excel: Zip error: ", 0),
            0u);
  EXPECT_TRUE(run("load_excel_file", {{"path", fixture("d-good.xlsx").string()}}).ok);
}

TEST_F(DiagnoseFile, RefusesAPathThatIsNoText) {
  EXPECT_EQ(err("diagnose_file", {{"path", 3}}),
            "invalid args `path` for command `diagnose_file`: invalid type: integer `3`, "
            "expected a string");
  const auto [kind, detail] = diagnosed(std::string("a\0b.xlsx", 8));
  EXPECT_EQ(kind, "unreadable");
  EXPECT_EQ(detail, "o caminho contém o carácter NUL (U+0000)");
}

// Files made by the programs themselves, from the shared corpus.
TEST_F(DiagnoseFile, RealFilesFromOtherPrograms) {
  KALVO_REQUIRE_SHARED();
  const fs::path bad = test::shared_dir() / "corpus" / "bad";
  struct Case {
    const char* file;
    const char* kind;
  } cases[] = {
      {"calamine__date.xls", "xls"},
      {"sheetjs__sheet_visibility.xls", "xls"},
      {"sheetjs__password_2002_40_xor.xls", "xls"},
      {"xlnt__1_powerpoint_presentation.xlsx", "other_office"},
      {"xlnt__5_encrypted_agile.xlsx", "encrypted"},
      {"xlnt__7_encrypted_standard.xlsx", "encrypted"},
      {"calamine__date.xlsb", "not_a_workbook"},
      {"calamine__date.ods", "not_a_workbook"},
      {"calamine__issue252.xlsx", "xlsx"},
  };
  for (const auto& c : cases) {
    if (!fs::exists(bad / c.file)) continue;
    EXPECT_EQ(diagnosed(bad / c.file).first, c.kind) << c.file;
  }
}

}  // namespace
}  // namespace kalvo::commands
