#include "support/hostile_checks.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/app_error.hpp"
#include "base/unicode.hpp"
#include "commands/registry.hpp"
#include "engine/sheet_summary.hpp"
#include "engine/xml_writer.hpp"
#include "state/app_state.hpp"
#include "support/files.hpp"
#include "support/text_workbook.hpp"
#include "support/xml_check.hpp"

namespace kalvo::test {
namespace {

using commands::Json;
namespace fs = std::filesystem;

const commands::Registry& registry() {
  static const commands::Registry r = [] {
    commands::Registry reg;
    commands::register_all_commands(reg);
    return reg;
  }();
  return r;
}

// A folder of this process only, on disk (a memory file system would hold every leftover in
// RAM). Fuzz workers are often killed before they can clean up, so folders of processes that
// no longer run are removed when a new one is made.
const fs::path& scratch_dir() {
  // Never destroyed: the exit handler below still needs it.
  static const fs::path* const dir = [] {
    const fs::path base = fs::temp_directory_path();
    const std::string stem = "kalvo-hostile-";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(stem, 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + stem.size(), nullptr, 10);
#ifndef _WIN32
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        fs::remove_all(e.path(), ec);
#else
      (void)pid;  // left to the system's own clean-up of the temporary folder
#endif
    }
#ifdef _WIN32
    auto* d = new fs::path(base / (stem + std::to_string(::_getpid())));
#else
    auto* d = new fs::path(base / (stem + std::to_string(::getpid())));
#endif
    fs::create_directories(*d);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch_dir(), ignored);
    });
    return d;
  }();
  return *dir;
}

struct Answer {
  bool ok = false;
  Json value;
  std::string error;
};

// The command's body, as the bridge runs it; only the commands' own failures are answers.
// A result goes out as JSON, which needs valid UTF-8: dump() throws otherwise.
Answer call(SharedAppState& state, const char* name, const Json& args) {
  Answer a;
  try {
    a.value = registry().find(name)->handler(state, args, {});
    a.ok = true;
    (void)a.value.dump();
  } catch (const AppError& e) {
    a.error = e.display();
  } catch (const CommandError& e) {
    a.error = e.text();
  }
  return a;
}

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool valid_utf8(std::string_view s) { return text::make_valid_utf8(s) == s; }

// First failed check wins; later ones are not evaluated.
struct Findings {
  std::string first;
  bool operator()(bool ok, const std::string& what) {
    if (!ok && first.empty()) first = what;
    return ok;
  }
};

void check_inspection(SharedAppState& state, const Json& summary, uint64_t max_rows,
                      Findings& check) {
  const std::string name = summary["name"].get<std::string>();
  const uint64_t rows = summary["row_count"].get<uint64_t>();
  const Json sheet = {{"sheetName", name}};

  Answer cols = call(state, "get_sheet_columns", sheet);
  check(cols.ok && cols.value == summary["columns"], name + ": columns differ from the summary");
  check(rows == 0 || summary["col_count"].get<uint64_t>() == summary["columns"].size(),
        name + ": col_count differs from the header's width");

  Answer preview = call(state, "get_sheet_preview", {{"sheetName", name}, {"maxRows", max_rows}});
  if (!check(preview.ok, name + ": get_sheet_preview failed: " + preview.error)) return;
  const Json& p = preview.value;
  check(p["total_rows"].get<uint64_t>() == (rows >= 2 ? rows - 2 : 0), name + ": total_rows");
  check(p["columns"] == summary["columns"], name + ": preview columns differ from the summary");
  check(p["rows"].size() == std::min<uint64_t>(max_rows, rows >= 2 ? rows - 2 : 0),
        name + ": preview row count");

  Answer info = call(state, "get_wbs_sheet_info", sheet);
  if (!check(info.ok, name + ": get_wbs_sheet_info failed: " + info.error)) return;
  check(info.value["data_row_count"].get<uint64_t>() == (rows >= 3 ? rows - 3 : 0),
        name + ": data_row_count");
  Answer wcols = call(state, "get_wbs_sheet_columns", sheet);
  check(wcols.ok && wcols.value == info.value["columns"], name + ": WBS columns differ");
}

}  // namespace

std::string check_load_and_inspect(std::string_view file_bytes) {
  static const std::string path = (scratch_dir() / "input.xlsx").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file_bytes.data(), static_cast<std::streamsize>(file_bytes.size()));
    if (!out) return "cannot write the input file";
  }
  Findings check;
  SharedAppState state(make_app_state(EditionDate{2025, 1, 1}));
  Answer load = call(state, "load_excel_file", {{"path", path}});
  if (!load.ok) {
    check(starts_with(load.error, "Erro ao processar Excel: "),
          "unexpected load error: " + load.error);
    check(valid_utf8(load.error), "load error is not valid UTF-8: " + load.error);
    Answer names = call(state, "get_sheet_names", Json::object());
    check(names.ok && names.value.empty(), "a failed load left sheets behind");
    return check.first;
  }

  const Json& summaries = load.value;
  Answer names = call(state, "get_sheet_names", Json::object());
  check(names.ok && names.value.size() == summaries.size(),
        "get_sheet_names differs from the load");
  const uint64_t max_rows = file_bytes.size() % 9;
  // Commands answer for the first sheet of a name; later namesakes are not compared.
  std::set<std::string> seen;
  for (const Json& s : summaries) {
    if (seen.size() >= 64) break;
    if (seen.insert(s["name"].get<std::string>()).second)
      check_inspection(state, s, max_rows, check);
  }
  Answer missing = call(state, "get_sheet_preview", {{"sheetName", "\x01missing"}, {"maxRows", 1}});
  check(!missing.ok && starts_with(missing.error, "Folha '"), "missing sheet: " + missing.error);
  check(!state.poisoned(), "the lock was poisoned");
  return check.first;
}

namespace {

struct Options {
  explicit Options(std::string s) : bytes(std::move(s)) {}
  uint8_t byte(size_t i) const { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0; }
  bool bit(size_t i, unsigned b) const { return (byte(i) >> b) & 1u; }
  std::string bytes;
};

const char* const kKinds[] = {"SecClass", "Wbs", "Custom"};

TreeSnapshot AppState::*tree_slot(int k) {
  return k == 0 ? &AppState::secclass_tree : k == 1 ? &AppState::wbs_tree : &AppState::custom_tree;
}
SystemMetadata AppState::*metadata_slot(int k) {
  return k == 0   ? &AppState::secclass_metadata
         : k == 1 ? &AppState::wbs_metadata
                  : &AppState::custom_metadata;
}

uint64_t chars_of(std::string_view s) {
  uint64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string cut_chars(const std::string& s, uint64_t max_chars) {
  uint64_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == max_chars) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

// Control characters other than tab, line feed and carriage return have no place in XML 1.0,
// not even as character references.
bool has_forbidden_control(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
  return false;
}

// Metadata for the export, from the option bytes and the first cells of the workbook.
Json metadata_json(const Options& o, const LoadedWorkbook& wb) {
  auto cell = [&](size_t i) -> std::string {
    if (wb.sheets.empty() || wb.sheets[0].data.empty()) return "";
    const auto& d = wb.sheets[0].data;
    return std::string(d.cell(0, i % std::max<size_t>(1, d.col_count())));
  };
  const uint32_t bits = (uint32_t{o.byte(10)} << 24) | (uint32_t{o.byte(11)} << 16) |
                        (uint32_t{o.byte(12)} << 8) | o.byte(13);
  return {{"name", cell(0)},
          {"edition_version", "v<&>\"'"},
          {"edition_date",
           {{"year", static_cast<int32_t>(bits)}, {"month", o.byte(14)}, {"day", 4000000000u}}},
          {"description", cell(1)},
          {"source", cell(2)}};
}

void check_document(const std::string& kind, const std::string& doc, const ClassificationTree& tree,
                    const SystemMetadata& md, Findings& check) {
  check(valid_utf8(doc), kind + ": the document is not valid UTF-8");
  check(!has_forbidden_control(doc), kind + ": the document holds a control character");
  XmlSize size = measure_classification_xml(tree, md);
  check(size.bytes == doc.size() && size.chars == chars_of(doc),
        kind + ": the measured size differs from the document");
  pugi::xml_document parsed;
  pugi::xml_parse_result r = parsed.load_buffer(doc.data(), doc.size());
  check(static_cast<bool>(r), kind + ": the document is not well-formed: " + r.description());
  const std::string strict = xml_wellformedness_error(doc);
  check(strict.empty(), kind + ": a conforming parser refuses the document: " + strict);
}

}  // namespace

std::string check_convert_and_export(std::string_view text_workbook) {
  TextWorkbook input = parse_text_workbook(text_workbook);
  const Options o(input.options);
  const LoadedWorkbook& wb = input.workbook;
  Findings check;

  SharedAppState state(make_app_state(EditionDate{2025, 1, 1}));
  {
    auto g = state.write();
    for (const auto& s : wb.sheets) g->sheet_summaries.push_back(summarize_sheet(s.name, s.data));
    g->workbook = std::make_shared<const LoadedWorkbook>(wb);
  }

  // SECClasS: the sheets picked by a mask, perhaps one twice, perhaps one that is not there.
  Json names = Json::array();
  const unsigned mask = o.byte(0) | (unsigned{o.byte(1)} << 8);
  for (size_t i = 0; i < wb.sheets.size() && i < 16; ++i)
    if (mask & (1u << i)) names.push_back(wb.sheets[i].name);
  if (o.bit(2, 0)) names.push_back("Inexistente");
  if (o.bit(2, 1) && !names.empty()) names.push_back(names[0]);
  if (o.bit(2, 2))
    for (const auto& s : wb.sheets) names.push_back(s.name);
  std::string wbs_sheet = "Inexistente";
  if (!wb.sheets.empty() && o.byte(3) % 8 != 7)
    wbs_sheet = wb.sheets[o.byte(3) % wb.sheets.size()].name;

  // A conversion answers with its result; the only failure allowed is a tree whose codes ask
  // for too many levels, which leaves the stored tree as it was.
  Json results[3];
  auto convert = [&](int k, const char* command, const Json& args) {
    Answer a = call(state, command, args);
    if (!a.ok && starts_with(a.error, "Erro de validação: código com demasiados níveis")) {
      results[k] = nullptr;
      return true;
    }
    if (!check(a.ok, std::string(command) + " failed: " + a.error)) return false;
    results[k] = a.value;
    return true;
  };
  for (int round = 0; round < (o.bit(2, 3) ? 2 : 1); ++round) {
    if (!convert(0, "convert_secclass", {{"options", {{"sheet_names", names}}}}) ||
        !convert(1, "convert_wbs",
                 {{"sheetName", wbs_sheet},
                  {"options",
                   {{"include_informatives", o.bit(4, 0)}, {"include_examples", o.bit(4, 1)}}}}) ||
        !convert(2, "process_personalizado_excel", Json::object()))
      return check.first;
  }

  const uint64_t max_chars =
      o.bit(4, 2) ? uint64_t{1} << 40 : uint64_t{o.byte(5)} | (uint64_t{o.byte(6)} << 8);
  const std::string export_path = (scratch_dir() / "export.xml").string();
  for (int k = 0; k < 3; ++k) {
    const std::string kind = kKinds[k];
    ClassificationTree tree;
    SystemMetadata defaults;
    {
      auto g = state.read();
      if (const TreeSnapshot& stored = (*g).*tree_slot(k)) tree = *stored;
      defaults = (*g).*metadata_slot(k);
    }
    const Json& result = results[k];
    if (!result.is_null()) {
      check(result["node_count"].get<uint64_t>() == tree.size(), kind + ": node_count");
      check(result["validation"]["is_valid"].get<bool>() || tree.empty(),
            kind + ": a failed validation kept its tree");
    }

    Answer preview =
        call(state, "get_preview_xml", {{"exportType", kind}, {"maxChars", max_chars}});
    const Json md = o.bit(4, 3) ? Json(nullptr) : metadata_json(o, wb);
    Answer exported =
        call(state, "export_xml", {{"exportType", kind}, {"path", export_path}, {"metadata", md}});
    if (tree.empty()) {
      check(!preview.ok && starts_with(preview.error, "Nenhum dado para pré-visualizar"),
            kind + ": preview of nothing: " + preview.error);
      check(!exported.ok && starts_with(exported.error, "Nenhum dado para exportar"),
            kind + ": export of nothing: " + exported.error);
      continue;
    }
    // A tree may describe a document beyond the writer's bound (a long chain of parents): both
    // commands refuse it, and nothing is written.
    const std::string too_large = "Erro ao gerar XML: documento demasiado grande";
    if (!preview.ok && starts_with(preview.error, too_large)) {
      check(!exported.ok && starts_with(exported.error, too_large),
            kind + ": a document too large to preview was exported: " + exported.error);
      check(!fs::exists(export_path), kind + ": a refused export left a file");
      continue;
    }
    if (!check(preview.ok, kind + ": preview failed: " + preview.error)) continue;
    if (!check(exported.ok, kind + ": export failed: " + exported.error)) continue;
    // Large documents (deep trees grow with the square of the depth) are compared by size
    // only: holding several copies would measure this check, not the program.
    const XmlSize size = measure_classification_xml(tree, defaults);
    if (size.bytes > (uint64_t{64} << 20)) {
      check(fs::file_size(export_path) > 0, kind + ": the export is empty");
      std::error_code ec;
      fs::remove(export_path, ec);
      continue;
    }

    const std::string doc = write_classification_xml(tree, defaults);
    check_document(kind, doc, tree, defaults, check);
    std::string expected = cut_chars(doc, max_chars);
    if (chars_of(doc) > max_chars)
      expected += "...\n\n[Truncado - " + std::to_string(chars_of(doc)) + " caracteres totais]";
    check(preview.value.get<std::string>() == expected,
          kind + ": the preview is not the cut document");

    SystemMetadata used = defaults;
    if (!md.is_null()) {
      used.name = md["name"];
      used.edition_version = md["edition_version"];
      used.edition_date = {md["edition_date"]["year"].get<int32_t>(),
                           md["edition_date"]["month"].get<uint32_t>(),
                           md["edition_date"]["day"].get<uint32_t>()};
      used.description = md["description"];
      used.source = md["source"];
    }
    const std::string written = write_classification_xml(tree, used);
    check_document(kind, written, tree, used, check);
    check(read_file(export_path) == written,
          kind + ": the exported file differs from the document");
    std::error_code ec;
    fs::remove(export_path, ec);
  }
  check(!state.poisoned(), "the lock was poisoned");
  return check.first;
}

}  // namespace kalvo::test
