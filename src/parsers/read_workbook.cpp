#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

#include "base/app_error.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "base/native_path.hpp"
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

[[noreturn]] void too_many_cells(const std::string& part, uint64_t max_cells) {
  throw AppError(AppError::Kind::ExcelProcessing,
                 fmt::format("Xml error: {}: more than {} cells in the workbook", part, max_cells));
}

class BuilderSink final : public CellSink {
 public:
  BuilderSink(const std::string& part, uint64_t max_cells) : part_(part), max_cells_(max_cells) {}
  void value(uint32_t row, uint32_t col, const CellValue& v) override {
    count();
    std::string& text = builder.text();
    size_t start = text.size();
    append_cell_text(text, v);
    if (v.kind == CellKind::Text || v.kind == CellKind::IsoDateTime || v.kind == CellKind::Error)
      repair_tail(text, start);
    builder.commit(row, col, start);
  }
  void shared(uint32_t row, uint32_t col, uint32_t index) override {
    count();
    builder.add_shared(row, col, index);
  }
  SheetData::Builder builder;

 private:
  // One sheet alone may not pass the workbook's limit; the sheets together are counted once
  // each is read.
  void count() {
    if (++cells_ > max_cells_) too_many_cells(part_, max_cells_);
  }
  const std::string& part_;
  uint64_t max_cells_;
  uint64_t cells_ = 0;
};

[[noreturn]] void xml_failure(const xml::XmlError& e) {
  throw AppError(AppError::Kind::ExcelProcessing, std::string("Xml error: ") + e.what());
}

Styles load_styles(Archive& archive, const Layout& layout, const Limits& limits,
                   LoadControl& budget) {
  if (layout.styles < 0) return {};
  PartReader reader(archive, static_cast<uint64_t>(layout.styles), limits, budget);
  xml::Scanner scanner(reader, reader.part_name());
  try {
    return read_styles(scanner);
  } catch (const xml::XmlError& e) {
    xml_failure(e);
  }
}

// A large part held in memory (a sheet, the shared strings) is parsed in pieces on several
// threads, cut where its rows or strings start. Any doubt (a piece that does not parse, rows
// without numbers, a part not in UTF-8) makes this give up, and the part is then read from
// the start in one go, which also reports its real fault. A cut inside a comment, CDATA
// section or attribute leaves the piece before it unterminated, so a wrong cut always shows.
constexpr size_t kPieceBytes = 1 << 20;
constexpr size_t kMaxPieces = 4;

struct Pieces {
  std::vector<std::string> open;      // elements open where every piece starts
  std::vector<std::string> prefixes;  // namespace prefixes declared on them
  std::vector<size_t> cuts;           // piece i is [cuts[i], cuts[i + 1])
  size_t count() const { return cuts.size() - 1; }
};

// Where to cut `doc`: before the start tags of `item` elements inside the `container` element
// that opens at `depth`. Nothing when the part is too small or cannot be cut.
std::optional<Pieces> plan_pieces(std::string_view doc, const std::string& name, size_t depth,
                                  std::string_view container, std::string_view item) {
  const size_t wanted = std::min(kMaxPieces, doc.size() / kPieceBytes);
  if (wanted < 2) return std::nullopt;
  Pieces p;
  size_t body = 0;
  try {
    xml::MemorySource head(doc);
    xml::Scanner s(head, name);
    for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
      if (e == xml::Event::Start && s.depth() == depth && s.local_name() == container) {
        if (s.self_closing() || s.transcoding()) return std::nullopt;
        p.open = s.open_elements();
        p.prefixes = s.declared_prefixes();
        body = static_cast<size_t>(s.offset());
        break;
      }
      if (e == xml::Event::Start && s.depth() > depth) return std::nullopt;
    }
  } catch (const xml::XmlError&) {
    return std::nullopt;
  }
  if (p.open.size() != depth) return std::nullopt;

  const std::string& outer = p.open.back();
  const size_t colon = outer.find(':');
  const std::string tag =
      "<" + (colon == std::string::npos ? std::string() : outer.substr(0, colon + 1)) +
      std::string(item);
  p.cuts.push_back(body);
  for (size_t k = 1; k < wanted; ++k) {
    size_t at = std::max(p.cuts.back() + 1, body + (doc.size() - body) * k / wanted);
    for (;;) {
      at = doc.find(tag, at);
      if (at == std::string_view::npos) break;
      char after = at + tag.size() < doc.size() ? doc[at + tag.size()] : '\0';
      if (after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '>' ||
          after == '/')
        break;
      at += tag.size();
    }
    if (at == std::string_view::npos) break;
    p.cuts.push_back(at);
  }
  p.cuts.push_back(doc.size());
  if (p.count() < 2) return std::nullopt;
  return p;
}

// Runs parse(i, scanner) for every piece, on the executor's free threads as far as they go
// and on this thread for the rest. True when every piece parsed.
template <typename Parse>
bool run_pieces(const Pieces& p, std::string_view doc, const std::string& name, LoadControl& budget,
                Parse&& parse) {
  const size_t n = p.count();
  std::vector<char> ok(n, 0);
  auto one = [&](size_t i) {
    try {
      xml::MemorySource src(doc.substr(p.cuts[i], p.cuts[i + 1] - p.cuts[i]));
      xml::Scanner s(src, name);
      s.resume_inside(p.open, i + 1 < n, p.prefixes);
      parse(i, s);
      ok[i] = 1;
    } catch (...) {
      ok[i] = 0;
    }
  };
  // Pieces 1.. go to free threads while there are any; this thread parses piece 0 and
  // whatever found no thread.
  size_t next_here = 1;
  {
    TaskGroup helpers(budget.executor);
    while (next_here < n && helpers.try_start([&one, i = next_here] { one(i); })) ++next_here;
    one(0);
    for (size_t i = next_here; i < n; ++i) one(i);
  }
  return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

// The pieces' builders, or nothing when the sheet cannot be read in pieces.
std::optional<std::vector<SheetData::Builder>> read_sheet_in_pieces(std::string_view doc,
                                                                    const std::string& name,
                                                                    const Styles& styles,
                                                                    const Limits& limits,
                                                                    LoadControl& budget) {
  auto plan = plan_pieces(doc, name, 2, "sheetData", "row");
  if (!plan) return std::nullopt;
  std::vector<SheetData::Builder> parts(plan->count());
  bool ok = run_pieces(*plan, doc, name, budget, [&](size_t i, xml::Scanner& s) {
    BuilderSink sink(name, limits.max_cells);
    read_sheet(s, styles, sink, true, limits);
    parts[i] = std::move(sink.builder);
  });
  if (!ok) return std::nullopt;
  return parts;
}

std::optional<std::vector<SharedStrings>> read_shared_strings_in_pieces(std::string_view doc,
                                                                        const std::string& name,
                                                                        const Limits& limits,
                                                                        LoadControl& budget) {
  auto plan = plan_pieces(doc, name, 1, "sst", "si");
  if (!plan) return std::nullopt;
  std::vector<SharedStrings> parts(plan->count());
  bool ok = run_pieces(*plan, doc, name, budget, [&](size_t i, xml::Scanner& s) {
    read_shared_strings(s, parts[i], limits);
  });
  if (!ok) return std::nullopt;
  return parts;
}

// Joins the pieces' tables, giving back each piece's memory once it is copied.
void join_shared_strings(std::vector<SharedStrings>& parts, const std::string& name,
                         const Limits& limits, SharedStrings& out) {
  size_t total = 0, count = 0;
  for (const auto& part : parts) {
    total += part.text->size();
    count += part.count();
  }
  if (out.count() + count > limits.max_shared_strings)
    throw AppError(
        AppError::Kind::ExcelProcessing,
        fmt::format("Xml error: {}: more than {} shared strings", name, limits.max_shared_strings));
  PodBuffer<char>& text = *out.text;
  text.reserve(text.size() + total);
  if (out.starts.empty()) out.starts.push_back(text.size());
  out.starts.reserve(out.starts.size() + count);
  for (auto& part : parts) {
    const uint64_t shift = text.size();
    text.append(part.text->data(), part.text->size());
    part.text->release();
    for (size_t i = 1; i < part.starts.size(); ++i) out.starts.push_back(part.starts[i] + shift);
    part.starts.release();
  }
}

void load_shared_strings(Archive& archive, int64_t part, const Limits& limits, LoadControl& budget,
                         SharedStrings& out) {
  auto reader = std::make_unique<PartReader>(archive, static_cast<uint64_t>(part), limits, budget);
  const std::string name = reader->part_name();
  std::optional<std::vector<SharedStrings>> pieces;
  if (reader->in_memory())
    pieces = read_shared_strings_in_pieces(reader->contents(), name, limits, budget);
  if (pieces) {
    reader.reset();  // the inflated part is no longer needed
    join_shared_strings(*pieces, name, limits, out);
  } else {
    std::unique_ptr<xml::ByteSource> source;
    if (reader->in_memory()) {
      source = std::move(reader);
    } else {
      source = Prefetch::start(std::move(reader), budget.executor);
    }
    xml::Scanner scanner(*source, name);
    try {
      read_shared_strings(scanner, out, limits);
    } catch (const xml::XmlError& e) {
      xml_failure(e);
    }
  }
  out.text->shrink_to_fit();
  out.starts.shrink_to_fit();
  const PodBuffer<char>& text = *out.text;
  if (!is_valid_utf8(text.data(), text.size())) {
    // Rare: rebuild the table over repaired text.
    auto repaired = std::make_shared<PodBuffer<char>>();
    PodBuffer<uint64_t> starts;
    starts.reserve(out.starts.size());
    starts.push_back(0);
    for (size_t i = 0; i < out.count(); ++i) {
      std::string fixed = text::make_valid_utf8(out.at(i));
      repaired->append(fixed.data(), fixed.size());
      starts.push_back(repaired->size());
    }
    out.text = std::move(repaired);
    out.starts = std::move(starts);
  }
}

// Reads one worksheet into `builder`; false when the sheet cannot be read.
bool load_sheet(Archive& archive, int64_t part, const Styles& styles, const Limits& limits,
                LoadControl& budget, SheetData::Builder& builder) {
  auto reader = std::make_unique<PartReader>(archive, static_cast<uint64_t>(part), limits, budget);
  const std::string name = reader->part_name();
  if (reader->in_memory()) {
    auto pieces = read_sheet_in_pieces(reader->contents(), name, styles, limits, budget);
    if (pieces) {
      reader.reset();  // the inflated part is no longer needed
      builder = std::move((*pieces)[0]);
      for (size_t i = 1; i < pieces->size(); ++i) builder.append(std::move((*pieces)[i]));
      return true;
    }
  }
  std::unique_ptr<xml::ByteSource> source;
  if (reader->in_memory()) {
    source = std::move(reader);
  } else {
    source = Prefetch::start(std::move(reader), budget.executor);
  }
  xml::Scanner scanner(*source, name);
  BuilderSink sink(name, limits.max_cells);
  try {
    read_sheet(scanner, styles, sink, false, limits);
  } catch (const xml::XmlError&) {
    return false;
  } catch (const SheetUnreadable&) {
    return false;
  }
  builder = std::move(sink.builder);
  return true;
}

std::string file_name_of(const std::string& path) {
  std::string name = utf8_path(native_path(path).filename());
  return text::make_valid_utf8(name);
}

}  // namespace

LoadedWorkbook read_workbook(const std::string& path, const Limits& limits, Executor& executor) {
  auto& log = parser_log();
  log.info("A fazer parse do ficheiro: {}", path);

  Archive archive = Archive::open(path);
  LoadControl budget(limits.max_total_bytes, limits.max_threads > 1 ? &executor : nullptr);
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
          const uint64_t n = readable[t.sheet] ? builders[t.sheet].cell_count() : 0;
          if (budget.cells.fetch_add(n) + n > limits.max_cells)
            too_many_cells(a->parts().name(static_cast<uint64_t>(t.part)), limits.max_cells);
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

  // This thread works too; the others come from the executor's free threads.
  const size_t helpers =
      tasks.empty() ? 0 : std::min<size_t>(tasks.size(), std::max(1u, limits.max_threads)) - 1;
  {
    TaskGroup group(limits.max_threads > 1 ? &executor : nullptr);
    for (size_t i = 0; i < helpers && group.try_start([&work] { work(nullptr); }); ++i) {
    }
    work(&archive);
  }
  if (failure) std::rethrow_exception(failure);

  LoadedWorkbook wb;
  wb.path = path;
  wb.file_name = file_name_of(path);
  wb.sheets.reserve(layout.sheets.size());
  std::shared_ptr<const PodBuffer<char>> shared_text = shared.text;
  const std::span<const uint64_t> shared_starts(shared.starts.data(), shared.starts.size());
  for (size_t i = 0; i < layout.sheets.size(); ++i) {
    auto& entry = layout.sheets[i];
    SheetData data;
    if (entry.kind == SheetEntry::Kind::Missing) continue;
    if (entry.kind == SheetEntry::Kind::Worksheet) {
      if (!readable[i]) continue;
      if (!std::move(builders[i]).finish_fitted(shared_text, shared_starts, data)) continue;
    }
    log.debug("Folha '{}': {} linhas", entry.name, data.row_count());
    wb.sheets.push_back(NamedSheet{text::make_valid_utf8(entry.name), std::move(data)});
  }
  return wb;
}

std::vector<KindedCell> read_sheet_cells(const std::string& path, std::string_view sheet_name) {
  const Limits limits;
  Archive archive = Archive::open(path);
  LoadControl budget(limits.max_total_bytes);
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
      if (index >= shared_.count()) throw SheetUnreadable("shared-string index out of range");
      cells.push_back(KindedCell{row, col, CellKind::Text, std::string(shared_.at(index))});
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

LoadedWorkbook read_workbook(const std::string& path, const Limits& limits) {
  Executor executor;
  return read_workbook(path, limits, executor);
}

}  // namespace xlsx

LoadedWorkbook read_workbook(const std::string& path, Executor& executor) {
  return xlsx::read_workbook(path, xlsx::Limits{}, executor);
}

LoadedWorkbook read_workbook(const std::string& path) {
  Executor executor;
  return read_workbook(path, executor);
}

}  // namespace kalvo
