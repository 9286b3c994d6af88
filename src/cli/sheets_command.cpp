#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "base/memory_release.hpp"
#include "base/unicode.hpp"
#include "cli/subcommands.hpp"

namespace kalvo::cli {
namespace {

using commands::Json;

std::string flags_of(const Json& summary) {
  std::string out;
  auto add = [&](const char* key, const char* label) {
    if (!summary.value(key, false)) return;
    if (!out.empty()) out += ' ';
    out += label;
  };
  add("is_secclass_v2", "secclass-v2");
  add("is_secclass_compatible", "secclass");
  add("is_wbs_compatible", "wbs");
  return out.empty() ? "-" : out;
}

// Pads by code points so names with accents still line up.
std::string pad_right(const std::string& s, size_t width) {
  size_t n = text::code_point_count(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

std::string pad_left(const std::string& s, size_t width) {
  size_t n = text::code_point_count(s);
  return n >= width ? s : std::string(width - n, ' ') + s;
}

int list_sheets(app::Backend& backend, const std::string& path) {
  Json args = Json::object();
  args["path"] = path;
  auto outcome = backend.dispatcher->invoke_and_wait("load_excel_file", std::move(args));
  if (!outcome.ok) {
    std::cerr << outcome.error << '\n';
    return 2;
  }

  struct Line {
    std::string name, rows, cols, flags;
  };
  std::vector<Line> lines;
  lines.push_back({"SHEET", "ROWS", "COLS", "FLAGS"});
  for (const auto& s : outcome.value) {
    // Control characters in a name would break the table; show them as spaces.
    std::string name = s.value("name", "");
    for (char& c : name) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    lines.push_back({std::move(name), std::to_string(s.value("row_count", uint64_t{0})),
                     std::to_string(s.value("col_count", uint64_t{0})), flags_of(s)});
  }
  size_t w_name = 0, w_rows = 0, w_cols = 0;
  for (const auto& l : lines) {
    w_name = std::max(w_name, text::code_point_count(l.name));
    w_rows = std::max(w_rows, l.rows.size());
    w_cols = std::max(w_cols, l.cols.size());
  }
  std::string out;
  for (const auto& l : lines) {
    out += pad_right(l.name, w_name) + "  " + pad_left(l.rows, w_rows) + "  " +
           pad_left(l.cols, w_cols) + "  " + l.flags + '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

[[noreturn]] void run_sheets(const std::string& path) {
  auto backend = app::start_backend();
  end_process(list_sheets(backend, path));
}

}  // namespace

void add_sheets_command(CLI::App& root, int& /*exit_code*/) {
  auto* sub = root.add_subcommand("sheets", "List the sheets of a workbook with their flags");
  auto path = std::make_shared<std::string>();
  sub->add_option("FILE", *path, "Workbook to read (.xlsx)")->required();
  sub->callback([path] {
    keep_heap_for_one_command();
    run_sheets(*path);
  });
}

}  // namespace kalvo::cli
