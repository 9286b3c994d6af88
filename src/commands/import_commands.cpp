#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/app_error.hpp"
#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/native_path.hpp"
#include "base/platform_file.hpp"
#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "commands/use_cases.hpp"
#include "engine/archicad_import.hpp"
#include "xlsx/custom_sheet.hpp"
#include "xlsx/xlsx_book.hpp"

namespace kalvo::commands {
namespace {

spdlog::logger& import_log() { return log::target("kalvo_lib::commands::import"); }

constexpr std::string_view kWriteError = "Erro ao escrever o livro";

// A file of the system's temporary folder, removed when this goes.
class ScratchFile {
 public:
  ScratchFile() : path_(platform::temp_name(std::filesystem::temp_directory_path())) {}
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// The finished workbook copied to its target through a temporary file renamed over it.
void copy_to_target(const std::filesystem::path& from, const std::string& to) {
  std::FILE* in = open_file(utf8_path(from), "rb");
  if (!in) throw CommandError(fmt::format("{}: {}", kWriteError, "o ficheiro temporário sumiu"));
  AtomicFileWriter out(to);
  std::string buffer(1 << 20, '\0');
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
    out.write(std::string_view(buffer.data(), n));
  const bool read_failed = std::ferror(in) != 0;
  std::fclose(in);
  if (read_failed) throw CommandError(fmt::format("{}: erro de leitura", kWriteError));
  if (std::string reason = out.commit(); !reason.empty())
    throw CommandError(fmt::format("{}: {}", kWriteError, reason));
}

void write_system_sheet(xlsx::Book& book, const SystemSheet& system, bool english) {
  const SystemSheetTexts& t = system_sheet_texts(english);
  lxw_worksheet* sheet = book.add_sheet(std::string(t.sheet));
  book.set_widths(sheet, {{0, 0, 18}, {1, 1, 90}});
  std::vector<xlsx::Row> rows;
  auto add = [&](std::string_view label, const std::optional<std::string>& value) {
    if (value) rows.push_back({xlsx::Cell(label), xlsx::Cell(*value)});
  };
  add(t.name, system.name);
  add(t.edition_version, system.edition_version);
  if (system.edition_date)
    rows.push_back(
        {xlsx::Cell(t.edition_date), xlsx::Cell(edition_date_text(*system.edition_date))});
  add(t.description, system.description);
  add(t.source, system.source);
  rows.push_back({xlsx::Cell(t.structure), xlsx::Cell(t.explicit_value)});
  for (size_t r = 0; r < rows.size(); ++r) {
    book.write(sheet, static_cast<lxw_row_t>(r), 0, rows[r][0], book.bold());
    book.write(sheet, static_cast<lxw_row_t>(r), 1, rows[r][1], book.wrap());
  }
}

// The document at `path` streamed into a workbook at `book_path`: rows go to the book as they
// are read, so a million items are never held. A failure of the book (libxlsxwriter missing, a
// write refused) is told as the write's failure.
ArchicadImport write_workbook(const std::string& path, const std::filesystem::path& book_path,
                              bool english) {
  FileByteSource source(path);
  try {
    xlsx::Book book(book_path, "Classificação importada do Archicad", "Velmo Kalvo", {},
                    {.constant_memory = true, .tmpdir = {}});
    lxw_worksheet* data = book.add_sheet(std::string(xlsx::custom_sheet_name(english)));
    xlsx::write_custom_header(book, data, xlsx::custom_header(english, true));
    lxw_row_t row = 1;
    auto cell = [&](lxw_col_t col, std::string_view text) {
      if (!text.empty()) book.write(data, row, col, xlsx::Cell(text));
    };
    ArchicadImport imported = read_archicad_xml(source, path, [&](const ArchicadItem& item) {
      cell(0, item.id);
      cell(1, item.name);
      cell(2, item.parent);
      cell(3, item.description);
      cell(5, availability_name(item.availability));
      ++row;
    });
    write_system_sheet(book, imported.system, english);
    book.close();
    return imported;
  } catch (const std::runtime_error& e) {
    throw CommandError(fmt::format("{}: {}", kWriteError, e.what()));
  }
}

Json import_archicad_xml_command(SharedAppState&, const Json& args) {
  Args a("import_archicad_xml", args);
  const std::string path = a.text("path");
  // Without a target the document is only read: the page learns the system's name (the save
  // dialog's default) and whether the file is a classification before it asks where to save.
  std::optional<std::string> out_path;
  if (a.optional("outPath")) out_path = a.text("outPath");
  const bool english = selects_english(a.text("lang"));
  const ArchicadImportResult result = import_archicad_xml(path, out_path, english);
  Json j = Json::object();
  j["item_count"] = result.item_count;
  j["system_name"] = result.system_name;
  j["not_imported"] = result.not_imported;
  return j;
}

}  // namespace

ArchicadImportResult import_archicad_xml(const std::string& path,
                                         const std::optional<std::string>& out_path, bool english) {
  auto& log = import_log();
  log.info("A importar a classificação do Archicad {} para {}", path, out_path.value_or("(nada)"));
  ArchicadImport imported;
  ScratchFile scratch;
  if (!out_path) {
    FileByteSource source(path);
    imported = read_archicad_xml(source, path, [](const ArchicadItem&) {});
  } else {
    imported = write_workbook(path, scratch.path(), english);
    copy_to_target(scratch.path(), *out_path);
  }

  ArchicadImportResult result;
  result.item_count = imported.items;
  result.system_name = imported.system.name.value_or(std::string());
  for (const auto& block : imported.not_imported)
    result.not_imported.push_back(not_imported_text(block, english));
  log.info("Importados {} itens do Archicad ({} blocos não importados)", result.item_count,
           result.not_imported.size());
  return result;
}

void register_import_commands(Registry& registry) {
  registry.add("import_archicad_xml", Execution::Async, import_archicad_xml_command,
               {{"path", PathRole::Read}, {"outPath", PathRole::Written}});
}

}  // namespace kalvo::commands
