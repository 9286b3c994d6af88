#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "base/app_error.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"

namespace kalvo {

namespace xlsx {

namespace {

spdlog::logger& parser_log() { return log::target("kalvo_lib::parsers::excel"); }

bool is_valid_utf8(const char* p, size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// Text that reaches the rest of the program is valid UTF-8: stray bytes become U+FFFD.
void repair_tail(std::string& s, size_t from) {
  if (is_valid_utf8(s.data() + from, s.size() - from)) return;
  std::string fixed = text::make_valid_utf8(std::string_view(s).substr(from));
  s.resize(from);
  s += fixed;
}

class BuilderSink final : public CellSink {
 public:
  void value(uint32_t row, uint32_t col, const CellValue& v) override {
    std::string& text = builder.text();
    size_t start = text.size();
    append_cell_text(text, v);
    if (v.kind == CellKind::Text || v.kind == CellKind::IsoDateTime || v.kind == CellKind::Error)
      repair_tail(text, start);
    builder.commit(row, col, start);
  }
  void shared(uint32_t row, uint32_t col, uint32_t index) override {
    builder.add_shared(row, col, index);
  }
  SheetData::Builder builder;
};

[[noreturn]] void xml_failure(const xml::XmlError& e) {
  throw AppError(AppError::Kind::ExcelProcessing, std::string("Xml error: ") + e.what());
}

Styles load_styles(Archive& archive, const Layout& layout, const Limits& limits, Budget& budget) {
  if (layout.styles < 0) return {};
  PartReader reader(archive, static_cast<uint64_t>(layout.styles), limits, budget);
  xml::Scanner scanner(reader, reader.part_name());
  try {
    return read_styles(scanner);
  } catch (const xml::XmlError& e) {
    xml_failure(e);
  }
}

void load_shared_strings(Archive& archive, int64_t part, const Limits& limits, Budget& budget,
                         SharedStrings& out) {
  std::string name;
  auto source = open_part(archive, static_cast<uint64_t>(part), limits, budget, &name);
  xml::Scanner scanner(*source, name);
  try {
    read_shared_strings(scanner, out);
  } catch (const xml::XmlError& e) {
    xml_failure(e);
  }
  std::string& text = *out.text;
  if (!is_valid_utf8(text.data(), text.size())) {
    // Rare: rebuild the spans over repaired text.
    auto repaired = std::make_shared<std::string>();
    std::vector<SharedSpan> spans;
    spans.reserve(out.spans.size());
    for (const auto& s : out.spans) {
      size_t start = repaired->size();
      *repaired += text::make_valid_utf8(std::string_view(text).substr(s.offset, s.length));
      spans.push_back(SharedSpan{start, static_cast<uint32_t>(repaired->size() - start)});
    }
    out.text = std::move(repaired);
    out.spans = std::move(spans);
  }
}

// Reads one worksheet into `builder`; false when the sheet cannot be read.
bool load_sheet(Archive& archive, int64_t part, const Styles& styles, const Limits& limits,
                Budget& budget, SheetData::Builder& builder) {
  std::string name;
  auto source = open_part(archive, static_cast<uint64_t>(part), limits, budget, &name);
  xml::Scanner scanner(*source, name);
  BuilderSink sink;
  try {
    read_sheet(scanner, styles, sink);
  } catch (const xml::XmlError&) {
    return false;
  } catch (const SheetUnreadable&) {
    return false;
  }
  builder = std::move(sink.builder);
  return true;
}

std::string file_name_of(const std::string& path) {
  std::filesystem::path p(path);
  std::string name = p.filename().string();
  return text::make_valid_utf8(name);
}

}  // namespace

LoadedWorkbook read_workbook(const std::string& path, const Limits& limits) {
  auto& log = parser_log();
  log.info("A fazer parse do ficheiro: {}", path);

  Archive archive = Archive::open(path);
  Budget budget(limits.max_total_bytes);
  Layout layout = read_layout(archive, limits, budget);
  const Styles styles = load_styles(archive, layout, limits, budget);

  // One task per worksheet and one for the shared strings, the largest first so that the
  // longest one starts at once; sheets keep shared-string indices until the table is read.
  struct Task {
    int64_t part;
    uint64_t size;
    size_t sheet;  // index into layout.sheets; npos for the shared strings
  };
  constexpr size_t kSharedStrings = static_cast<size_t>(-1);
  std::vector<Task> tasks;
  if (layout.shared_strings >= 0)
    tasks.push_back({layout.shared_strings,
                     archive.parts().size(static_cast<uint64_t>(layout.shared_strings)),
                     kSharedStrings});
  for (size_t i = 0; i < layout.sheets.size(); ++i) {
    const auto& s = layout.sheets[i];
    if (s.kind == SheetEntry::Kind::Worksheet)
      tasks.push_back({s.part, archive.parts().size(static_cast<uint64_t>(s.part)), i});
  }
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.size > b.size; });

  SharedStrings shared;
  std::vector<SheetData::Builder> builders(layout.sheets.size());
  std::vector<char> readable(layout.sheets.size(), 0);
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;

  auto work = [&](Archive* given) {
    std::optional<Archive> own;
    Archive* a = given;
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= tasks.size() || budget.cancelled.load()) return;
      const Task& t = tasks[i];
      try {
        if (!a) {
          own.emplace(archive.reopen());
          a = &*own;
        }
        if (t.sheet == kSharedStrings) {
          load_shared_strings(*a, t.part, limits, budget, shared);
        } else {
          readable[t.sheet] = load_sheet(*a, t.part, styles, limits, budget, builders[t.sheet]);
        }
      } catch (const Cancelled&) {
        return;
      } catch (...) {
        std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        budget.cancelled.store(true);
        return;
      }
    }
  };

  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  size_t helpers = std::min<size_t>({tasks.size(), hw, std::max(1u, limits.max_threads)});
  helpers = helpers > 0 ? helpers - 1 : 0;  // this thread works too
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  try {
    for (size_t i = 0; i < helpers; ++i) threads.emplace_back(work, nullptr);
  } catch (const std::system_error&) {
    // Fewer threads than hoped for: the rest of the work is done by those that started.
  }
  work(&archive);
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);

  LoadedWorkbook wb;
  wb.path = path;
  wb.file_name = file_name_of(path);
  wb.sheets.reserve(layout.sheets.size());
  std::shared_ptr<const std::string> shared_text = shared.text;
  for (size_t i = 0; i < layout.sheets.size(); ++i) {
    auto& entry = layout.sheets[i];
    SheetData data;
    if (entry.kind == SheetEntry::Kind::Missing) continue;
    if (entry.kind == SheetEntry::Kind::Worksheet) {
      if (!readable[i]) continue;
      if (!std::move(builders[i]).finish_fitted(shared_text, shared.spans, data)) continue;
    }
    log.debug("Folha '{}': {} linhas", entry.name, data.row_count());
    wb.sheets.push_back(NamedSheet{text::make_valid_utf8(entry.name), std::move(data)});
  }
  return wb;
}

std::vector<KindedCell> read_sheet_cells(const std::string& path, std::string_view sheet_name) {
  const Limits limits;
  Archive archive = Archive::open(path);
  Budget budget(limits.max_total_bytes);
  Layout layout = read_layout(archive, limits, budget);
  auto entry = std::find_if(layout.sheets.begin(), layout.sheets.end(),
                            [&](const SheetEntry& e) { return e.name == sheet_name; });
  if (entry == layout.sheets.end() || entry->kind == SheetEntry::Kind::Missing)
    throw SheetUnreadable("no readable sheet named '" + std::string(sheet_name) + "'");
  if (entry->kind == SheetEntry::Kind::Empty) return {};
  const Styles styles = load_styles(archive, layout, limits, budget);
  SharedStrings shared;
  if (layout.shared_strings >= 0)
    load_shared_strings(archive, layout.shared_strings, limits, budget, shared);

  class Collect final : public CellSink {
   public:
    explicit Collect(const SharedStrings& s) : shared_(s) {}
    void value(uint32_t row, uint32_t col, const CellValue& v) override {
      cells.push_back(KindedCell{row, col, v.kind, cell_to_text(v)});
    }
    void shared(uint32_t row, uint32_t col, uint32_t index) override {
      if (index >= shared_.spans.size()) throw SheetUnreadable("shared-string index out of range");
      const auto& span = shared_.spans[index];
      cells.push_back(
          KindedCell{row, col, CellKind::Text, shared_.text->substr(span.offset, span.length)});
    }
    std::vector<KindedCell> cells;

   private:
    const SharedStrings& shared_;
  } collect(shared);

  PartReader reader(archive, static_cast<uint64_t>(entry->part), limits, budget);
  xml::Scanner scanner(reader, reader.part_name());
  read_sheet(scanner, styles, collect);
  return std::move(collect.cells);
}

}  // namespace xlsx

LoadedWorkbook read_workbook(const std::string& path) {
  return xlsx::read_workbook(path, xlsx::Limits{});
}

}  // namespace kalvo
