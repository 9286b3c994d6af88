// Writes the seed corpora: small workbooks of every layout and cell kind the reader knows, as
// packages for load_inspect and in plain-text form for convert_export.
//   kalvo-fuzz-seeds TEMPLATES_FOLDER OUTPUT_FOLDER
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "parsers/workbook.hpp"
#include "support/text_workbook.hpp"
#include "zip_edit.hpp"

namespace fs = std::filesystem;
using namespace kalvo::fuzz;
using kalvo::test::format_text_workbook;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

using Row = std::vector<std::string>;  // "#n" writes the number n, "?b" a boolean

void write_rows(lxw_worksheet* ws, const std::vector<Row>& rows, lxw_row_t r0 = 0,
                lxw_col_t c0 = 0) {
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      auto row = static_cast<lxw_row_t>(r0 + r);
      auto col = static_cast<lxw_col_t>(c0 + c);
      if (v.empty()) continue;
      if (v[0] == '#' && v.size() > 1)
        worksheet_write_number(ws, row, col, std::stod(v.substr(1)), nullptr);
      else if (v[0] == '?' && v.size() == 2)
        worksheet_write_boolean(ws, row, col, v[1] == 't', nullptr);
      else
        worksheet_write_string(ws, row, col, v.c_str(), nullptr);
    }
}

lxw_workbook* open_book(const fs::path& p, bool constant_memory = false) {
  lxw_workbook_options o{};
  o.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
  return workbook_new_opt(p.string().c_str(), &o);
}

void secclass(const fs::path& p) {
  lxw_workbook* wb = open_book(p);
  write_rows(workbook_add_worksheet(wb, "Co-Complexos"),
             {{"Co", "Complexos"},
              {"Código", "Título", "Nível"},
              {"Co_20", "Complexos de serviços", "#2"},
              {"Co_20_10", "Complexos legislativos", "#3"},
              {"Co_20_10", "Duplicado", "#3"},
              {"Co 30", "Código inválido", "#2"},
              {"Co_40_10_20", "", "#4"},
              {"Código", "Título", "Nível"}});
  write_rows(workbook_add_worksheet(wb, "Listagem"),
             {{"Tabela"}, {"CODE", "Name", "Level"}, {"Ss_10", "Sistemas", "#2"}});
  write_rows(workbook_add_worksheet(wb, "_oculta"), {{"x"}});
  workbook_close(wb);
}

void wbs(const fs::path& p) {
  lxw_workbook* wb = open_book(p);
  write_rows(workbook_add_worksheet(wb, "WBS PADRÃO"),
             {{"v01 12/2025"},
              {"", "", "  WBS - ARTICULADO  "},
              {"NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO", "IFC Class", "EXEMPLOS", "UNIDADES"},
              {"#1", "01", "G", "ESTALEIRO"},
              {"#2", "01.01", "G", "INSTALAÇÕES PROVISÓRIAS"},
              {"#3", "01.01.01", "A", "MONTAGEM", "IfcBuilding", "Contentor; Vedação", "vg"},
              {"#10", "", "I", "Texto informativo\ncom duas linhas", "", "", "vg"},
              {"#3", "01.01.02", "a", ""},
              {"#3", "01..03", "X", "Código mau"},
              {"#1", "02", "G", "DEMOLIÇÕES"}});
  workbook_close(wb);
}

void custom(const fs::path& p) {
  lxw_workbook* wb = open_book(p);
  write_rows(workbook_add_worksheet(wb, "Classificacao"),
             {{"codigo", "titulo", "parent", "descricao", "tipo"},
              {"1", "Estrutura", "", "Categoria <principal> & \"aspas\"", "G"},
              {"1.1", "Fundações", "1", "", "G"},
              {"1.1.1", "Sapatas", "1.1", "", "A"},
              {"2.1", "Sem pai", "9", "", "A"},
              {"1.1", "Duplicado", "", "", ""},
              {"", "Sem código"}});
  write_rows(workbook_add_worksheet(wb, "Notas"), {{"nota"}});
  workbook_close(wb);
}

void kinds(const fs::path& p) {
  lxw_workbook* wb = open_book(p);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Tipos");
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "dd/mm/yyyy");
  lxw_format* time = workbook_add_format(wb);
  format_set_num_format_index(time, 20);
  worksheet_write_number(ws, 0, 0, 3, nullptr);
  worksheet_write_number(ws, 0, 1, 2.5, nullptr);
  worksheet_write_number(ws, 0, 2, 1e20, nullptr);
  worksheet_write_number(ws, 0, 3, 1e-7, nullptr);
  worksheet_write_number(ws, 0, 4, -0.0, nullptr);
  worksheet_write_number(ws, 1, 0, 45292, date);
  worksheet_write_number(ws, 1, 1, 45292.5, time);
  worksheet_write_boolean(ws, 1, 2, 1, nullptr);
  worksheet_write_formula_num(ws, 2, 0, "=1+1", nullptr, 2);
  worksheet_write_formula_str(ws, 2, 1, "=A1&\"x\"", nullptr, "3x");
  worksheet_write_formula_str(ws, 2, 2, "=1/0", nullptr, "#DIV/0!");
  worksheet_write_string(ws, 3, 0, "  espaços  ", nullptr);
  worksheet_write_string(ws, 3, 1, "linha\r\nquebrada_x000D_", nullptr);
  worksheet_write_string(ws, 3, 2, "", nullptr);
  write_rows(workbook_add_worksheet(wb, "Deslocada"), {{"a", "", "", "d"}, {"", "b"}}, 4, 2);
  workbook_add_worksheet(wb, "Vazia");
  lxw_worksheet* hidden = workbook_add_worksheet(wb, "Oculta");
  write_rows(hidden, {{"h"}});
  worksheet_hide(hidden);
  lxw_chartsheet* cs = workbook_add_chartsheet(wb, "Gráfico");
  lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
  chart_add_series(chart, nullptr, "=Tipos!$A$1:$C$1");
  chartsheet_set_chart(cs, chart);
  workbook_close(wb);
}

void inline_strings(const fs::path& p) {
  lxw_workbook* wb = open_book(p, true);
  write_rows(workbook_add_worksheet(wb, "Classification"),
             {{"code", "title", "parent", "description", "type"},
              {"1", "Structure", "", "Main", "G"},
              {"1.1", "Foundations", "1", "Sub", "A"}});
  workbook_close(wb);
}

// A package written by hand: inline, error, formula-string and ISO-date cells, a relative
// relationship target, rows and cells without references.
std::string hand_made() {
  std::vector<ZipEntry> e;
  e.push_back(
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"});
  e.push_back(
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"});
  e.push_back(
      {"xl/workbook.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Mão &amp; Obra" sheetId="1" r:id="rId1"/></sheets></workbook>)"});
  e.push_back(
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"});
  e.push_back(
      {"xl/worksheets/sheet1.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="2"><c r="B2" t="inlineStr"><is><t xml:space="preserve"> olá </t></is></c><c t="e"><v>#N/A</v></c><c t="str"><f>A1</f><v>texto</v></c><c t="d"><v>2024-01-01T12:00:00</v></c></row><row><c t="inlineStr"><is><r><t>rico</t></r><r><t>_x005F_x</t></r></is></c><c t="b"><v>0</v></c><c><v>1.25E+3</v></c><c t="e"><v>#SPILL!</v></c></row></sheetData></worksheet>)"});
  for (auto& x : e) x.deflate = false;
  return pack_zip(e);
}

// Drops the parts the reader never reads (document properties, theme) and the relationships
// to them, so seeds are small and every byte matters.
std::string slim(const std::string& package) {
  std::vector<ZipEntry> entries;
  if (!unpack_zip(reinterpret_cast<const uint8_t*>(package.data()), package.size(), entries))
    return package;
  std::vector<ZipEntry> kept;
  static const std::regex unused_rel(R"(<Relationship [^>]*(theme|docProps)[^>]*/>)");
  static const std::regex unused_type(R"(<Override [^>]*(theme|docProps)[^>]*/>)");
  for (auto& e : entries) {
    if (e.name.rfind("docProps/", 0) == 0 || e.name.rfind("xl/theme/", 0) == 0) continue;
    if (e.name.find(".rels") != std::string::npos)
      e.data = std::regex_replace(e.data, unused_rel, "");
    if (e.name == "[Content_Types].xml") e.data = std::regex_replace(e.data, unused_type, "");
    kept.push_back(std::move(e));
  }
  return pack_zip(kept);
}

// The text form keeps the first rows of each sheet only.
kalvo::LoadedWorkbook first_rows(const kalvo::LoadedWorkbook& wb, size_t n) {
  kalvo::LoadedWorkbook out = wb;
  for (auto& s : out.sheets) {
    std::vector<std::vector<std::string>> rows;
    for (size_t r = 0; r < std::min(n, s.data.row_count()); ++r) rows.push_back(s.data.row(r));
    s.data = kalvo::SheetData::from_rows(rows);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEMPLATES_FOLDER OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path templates = argv[1];
  const fs::path out = argv[2];
  const fs::path packages = out / "load_inspect";
  const fs::path texts = out / "convert_export";
  const fs::path parts = out / "xml_scanner";
  fs::create_directories(packages);
  fs::create_directories(texts);
  fs::create_directories(parts);
  const fs::path work = fs::temp_directory_path() / "kalvo-fuzz-seeds";
  fs::create_directories(work);

  std::vector<std::pair<std::string, fs::path>> books;
  const std::pair<const char*, void (*)(const fs::path&)> made[] = {{"secclass", secclass},
                                                                    {"wbs", wbs},
                                                                    {"custom", custom},
                                                                    {"kinds", kinds},
                                                                    {"inline", inline_strings}};
  for (const auto& [name, fn] : made) {
    fs::path p = work / (std::string(name) + ".xlsx");
    fn(p);
    books.emplace_back(name, p);
  }
  spit(work / "hand.xlsx", hand_made());
  books.emplace_back("hand", work / "hand.xlsx");
  for (const auto& entry : fs::directory_iterator(templates))
    if (entry.path().extension() == ".xlsx")
      books.emplace_back("template-" + entry.path().stem().string(), entry.path());

  // Option bytes for the text seeds: every sheet picked for SECClasS, WBS sheet 0, a short
  // and a long preview, with and without generated articles and given metadata.
  const std::string options[] = {std::string("\xff\xff\x00\x00\x03\x40\x00", 7),
                                 std::string("\x01\x00\x05\x01\x00\x00\x01\x08", 8)};
  for (const auto& [name, path] : books) {
    const std::string bytes = slim(slurp(path));
    spit(packages / (name + ".xlsx"), bytes);
    // The XML parts for the scanner, after the byte that picks its read size.
    std::vector<ZipEntry> entries;
    if (unpack_zip(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entries)) {
      int n = 0;
      for (const auto& e : entries) {
        if (e.data.size() > 16384 || e.data.rfind("<", 0) == std::string::npos) continue;
        spit(parts / (name + "-" + std::to_string(n) + ".xml"),
             std::string(1, static_cast<char>(n % 12)) + e.data);
        ++n;
      }
    }
    try {
      kalvo::LoadedWorkbook wb = kalvo::read_workbook(path.string());
      for (size_t i = 0; i < std::size(options); ++i)
        spit(texts / (name + "-" + std::to_string(i) + ".txt"),
             format_text_workbook(options[i], first_rows(wb, 60)));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
      return 1;
    }
  }
  fs::remove_all(work);
  return 0;
}
