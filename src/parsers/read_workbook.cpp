#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "base/app_error.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "base/native_path.hpp"
#include "base/unicode.hpp"
#include "base/usable_cpus.hpp"
#include "base/utf8.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"

namespace kalvo {

namespace xlsx {

namespace {

spdlog::logger& parser_log() { return log::target("kalvo_lib::parsers::excel"); }

// Whether every string of the table is valid UTF-8 (their lengths in between are not text).
bool strings_valid_utf8(const SharedStrings& table) {
  for (const char *p = table.text.data(), *e = p + table.text.size(); p < e;) {
    size_t len;
    p = get_text_length(p, len);
    if (!text::is_valid_utf8(p, len)) return false;
    p += len;
  }
  return true;
}

// Text that reaches the rest of the program is valid UTF-8: stray bytes become U+FFFD.
void repair_tail(std::string& s, size_t from) {
  if (text::is_valid_utf8(s.data() + from, s.size() - from)) return;
  std::string fixed = text::make_valid_utf8(std::string_view(s).substr(from));
  s.resize(from);
  s += fixed;
}

[[noreturn]] void too_many_cells(const std::string& part, uint64_t max_cells) {
  throw AppError(AppError::Kind::ExcelProcessing,
                 fmt::format("Xml error: {}: more than {} cells in the workbook", part, max_cells));
}

// Thrown through read_sheet when a cell falls among a sheet's first rows after cells of
// columns left out: those rows chose the columns, so the sheet is read again with every one.
struct ReadAgainWhole {};

// Which cells of a sheet being read are left out (SheetFilter::Columns). The columns are
// chosen from the sheet's first rows once their texts are known (the shared strings read),
// at the first row past them from then on; the cells of the rows read before are dropped
// then. A sheet whose cells come out of order keeps every column.
class ColumnChoice {
 public:
  ColumnChoice(const SheetFilter::Columns& columns, const std::shared_ptr<SharedStrings>& shared,
               const std::atomic<bool>& shared_ready)
      : columns_(columns), shared_(shared), shared_ready_(shared_ready) {}

  // Whether the cell at (row, col), about to be added to `builder`, is left out.
  bool leaves_out(uint32_t row, uint32_t col, SheetData::Builder& builder) {
    if (state_ == State::Off) return false;
    if (!any_) {
      any_ = true;
      first_ = row;
    }
    const uint64_t past_first = uint64_t{first_} + columns_.first_rows;
    if (row < first_ || (row < past_first && past_first_)) {
      if (dropped_) throw ReadAgainWhole{};
      state_ = State::Off;
      return false;
    }
    if (row < past_first) return false;
    past_first_ = true;
    if (state_ == State::Undecided && row != tried_row_) {
      tried_row_ = row;
      choose(static_cast<uint32_t>(past_first), builder);
    }
    if (state_ != State::Keep || std::binary_search(keep_.begin(), keep_.end(), col)) return false;
    dropped_ = true;
    return true;
  }

 private:
  enum class State : uint8_t { Undecided, Keep, Off };

  void choose(uint32_t past_first, SheetData::Builder& builder) {
    if (!shared_ready_.load(std::memory_order_acquire)) return;
    state_ = State::Off;
    SheetData::Builder copy;
    if (!builder.copy_rows_before(past_first, copy)) return;
    const uint32_t corner = copy.first_col();
    SheetData first;
    if (!std::move(copy).finish_fitted(shared_, first)) return;
    const auto read = columns_.read(first);
    if (!read) return;
    for (size_t c : *read) keep_.push_back(static_cast<uint32_t>(corner + c));
    if (!builder.keep_columns(past_first, keep_)) return;
    dropped_ = true;  // conservatively: the cells read so far may have lost some
    state_ = State::Keep;
  }

  const SheetFilter::Columns& columns_;
  const std::shared_ptr<SharedStrings>& shared_;
  const std::atomic<bool>& shared_ready_;
  State state_ = State::Undecided;
  bool any_ = false;
  bool past_first_ = false;
  bool dropped_ = false;
  uint32_t first_ = 0;
  uint32_t tried_row_ = UINT32_MAX;
  std::vector<uint32_t> keep_;
};

class BuilderSink final : public CellSink {
 public:
  BuilderSink(const std::string& part, uint64_t max_cells, ColumnChoice* columns = nullptr)
      : part_(part), max_cells_(max_cells), columns_(columns) {}
  void value(uint32_t row, uint32_t col, const CellValue& v) override {
    count();
    if (columns_ && columns_->leaves_out(row, col, builder)) return skip(row, col);
    const size_t start = builder.open_text();
    std::string& text = builder.text();
    append_cell_text(text, v);
    if (v.kind == CellKind::Text || v.kind == CellKind::IsoDateTime || v.kind == CellKind::Error)
      repair_tail(text, start);
    try {
      builder.commit_open(row, col, start);
    } catch (const std::length_error& e) {
      throw AppError(AppError::Kind::ExcelProcessing,
                     fmt::format("Xml error: {}: {}", part_, e.what()));
    }
  }
  void shared(uint32_t row, uint32_t col, uint32_t index) override {
    count();
    if (columns_ && columns_->leaves_out(row, col, builder))
      return builder.skip(row, col, true, index);  // throws as add_shared() does
    builder.add_shared(row, col, index);
  }
  SheetData::Builder builder;

  // Tells `progress` how far `scanner`, which feeds this sink, has come through its part.
  void report_to(const xml::Scanner& scanner, ReadProgress* progress) {
    scanner_ = &scanner;
    progress_ = progress;
  }
  // The bytes parsed since the last report; called once more when the part is read.
  void report() {
    if (!progress_) return;
    const uint64_t at = scanner_->offset();
    progress_->done.fetch_add(at - reported_, std::memory_order_relaxed);
    reported_ = at;
  }

 private:
  // A value's cell left out, failing as commit_open() does.
  void skip(uint32_t row, uint32_t col) {
    try {
      builder.skip(row, col, false, 0);
    } catch (const std::length_error& e) {
      throw AppError(AppError::Kind::ExcelProcessing,
                     fmt::format("Xml error: {}: {}", part_, e.what()));
    }
  }
  // One sheet alone may not pass the workbook's limit; the sheets together are counted once
  // each is read.
  void count() {
    if (++cells_ > max_cells_) too_many_cells(part_, max_cells_);
    // Often enough for a bar that moves smoothly, rarely enough to cost nothing.
    if (progress_ && (cells_ & 0xfff) == 0) report();
  }
  const std::string& part_;
  uint64_t max_cells_;
  ColumnChoice* columns_;
  uint64_t cells_ = 0;
  const xml::Scanner* scanner_ = nullptr;
  ReadProgress* progress_ = nullptr;
  uint64_t reported_ = 0;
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
  const size_t wanted = std::min({kMaxPieces, size_t{usable_cpus()}, doc.size() / kPieceBytes});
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
    sink.report_to(s, budget.progress);
    read_sheet(s, styles, sink, true, limits);
    sink.report();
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
    total += part.text.size();
    count += part.count();
  }
  if (out.count() + count > limits.max_shared_strings)
    throw AppError(
        AppError::Kind::ExcelProcessing,
        fmt::format("Xml error: {}: more than {} shared strings", name, limits.max_shared_strings));
  if (out.text.size() + total > UINT32_MAX)
    throw AppError(AppError::Kind::ExcelProcessing,
                   fmt::format("Xml error: {}: more than 4 GiB of shared strings", name));
  out.text.reserve(out.text.size() + total);
  for (auto& part : parts) {
    out.text.append(part.text.data(), part.text.size());
    part.text.release();
    part.every_16th.release();
  }
  out.reindex();  // a piece's strings rarely start at a multiple of the index's stride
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
  // Counted parsed at once: a table is a fraction of its sheets' bytes and quick to parse.
  if (budget.progress)
    budget.progress->done.fetch_add(archive.parts().size(static_cast<uint64_t>(part)),
                                    std::memory_order_relaxed);
  out.text.shrink_to_fit();
  out.every_16th.shrink_to_fit();
  if (!strings_valid_utf8(out)) {
    // Rare: rebuild the table over repaired text.
    SharedStrings repaired;
    for (size_t i = 0; i < out.count(); ++i) {
      std::string fixed = text::make_valid_utf8(out.at(i));
      if (repaired.text.size() + fixed.size() + 10 > UINT32_MAX)
        throw AppError(AppError::Kind::ExcelProcessing,
                       fmt::format("Xml error: {}: more than 4 GiB of shared strings", name));
      repaired.add(fixed);
    }
    out = std::move(repaired);
  }
}

enum class SheetRead { Read, Unreadable, AgainWhole };

// Reads one worksheet into `builder` from its part's reader. With `columns`, a sheet read in
// one go leaves out the cells it chooses (one read in pieces keeps them all).
SheetRead load_sheet_from(std::unique_ptr<PartReader> reader, const Styles& styles,
                          const Limits& limits, LoadControl& budget, SheetData::Builder& builder,
                          ColumnChoice* columns) {
  const std::string name = reader->part_name();
  if (reader->in_memory()) {
    auto pieces = read_sheet_in_pieces(reader->contents(), name, styles, limits, budget);
    if (pieces) {
      reader.reset();  // the inflated part is no longer needed
      builder = std::move((*pieces)[0]);
      for (size_t i = 1; i < pieces->size(); ++i) builder.append(std::move((*pieces)[i]));
      return SheetRead::Read;
    }
  }
  std::unique_ptr<xml::ByteSource> source;
  if (reader->in_memory()) {
    source = std::move(reader);
  } else {
    source = Prefetch::start(std::move(reader), budget.executor);
  }
  xml::Scanner scanner(*source, name);
  BuilderSink sink(name, limits.max_cells, columns);
  sink.report_to(scanner, budget.progress);
  try {
    read_sheet(scanner, styles, sink, false, limits);
    sink.report();
  } catch (const xml::XmlError&) {
    return SheetRead::Unreadable;
  } catch (const SheetUnreadable&) {
    return SheetRead::Unreadable;
  } catch (const ReadAgainWhole&) {
    return SheetRead::AgainWhole;
  }
  builder = std::move(sink.builder);
  return SheetRead::Read;
}

// Inflates a part that is not parsed: a damaged entry fails the read as it would if parsed.
void check_part(Archive& archive, int64_t part, const Limits& limits, LoadControl& budget) {
  PartReader reader(archive, static_cast<uint64_t>(part), limits, budget);
  if (reader.in_memory()) return;  // inflated and checked in one go
  std::vector<char> chunk(size_t{256} << 10);
  while (reader.read(chunk.data(), chunk.size()) != 0) {
  }
}

// Thrown through read_sheet to end a sheet's reading at the end of its first rows.
struct HeadRead {};
struct NotInOrder {};

// Collects the first `rows` rows of a sheet whose cells come in order (rows ascending, columns
// ascending within a row); a sheet written otherwise could hold a cell of an earlier row
// anywhere, so its first rows are only known once it is read whole.
class HeadSink final : public CellSink {
 public:
  HeadSink(const std::string& part, uint64_t max_cells, size_t rows)
      : inner(part, max_cells), rows_(rows) {}
  void value(uint32_t row, uint32_t col, const CellValue& v) override {
    admit(row, col);
    inner.value(row, col, v);
  }
  void shared(uint32_t row, uint32_t col, uint32_t index) override {
    admit(row, col);
    inner.shared(row, col, index);
  }
  BuilderSink inner;
  uint32_t first_row() const noexcept { return first_; }  // counted from 0

 private:
  void admit(uint32_t row, uint32_t col) {
    if (!any_) {
      any_ = true;
      first_ = row;
    } else if (row < last_row_ || (row == last_row_ && col <= last_col_)) {
      throw NotInOrder{};
    }
    if (row - first_ >= rows_) throw HeadRead{};
    last_row_ = row;
    last_col_ = col;
  }
  size_t rows_;
  bool any_ = false;
  uint32_t first_ = 0, last_row_ = 0, last_col_ = 0;
};

enum class Probe { Unreadable, Whole, Head, NotInOrder };

bool is_xml_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

enum class Attribute { Other, Within, Before };

// The attribute whose '=' is at `eq`, when it is named r: Within when its value is a plain
// reference to a row from `limit` on, Before otherwise (an earlier row, or no plain reference).
// Nothing before `from` is looked at.
Attribute r_attribute(std::string_view doc, size_t from, size_t eq, uint64_t limit) noexcept {
  size_t name = eq;
  while (name > from && is_xml_space(doc[name - 1])) --name;
  if (name < from + 2 || doc[name - 1] != 'r' ||
      !(is_xml_space(doc[name - 2]) || doc[name - 2] == ':'))
    return Attribute::Other;
  size_t at = eq + 1;
  while (at < doc.size() && is_xml_space(doc[at])) ++at;
  if (at >= doc.size() || (doc[at] != '"' && doc[at] != '\'')) return Attribute::Other;
  const char quote = doc[at++];
  while (at < doc.size() && doc[at] >= 'A' && doc[at] <= 'Z') ++at;
  uint64_t row = 0;
  size_t digits = 0;
  for (; at < doc.size() && doc[at] >= '0' && doc[at] <= '9'; ++at, ++digits)
    if (digits < 12) row = row * 10 + static_cast<uint64_t>(doc[at] - '0');
  if (digits == 0 || at >= doc.size() || doc[at] != quote) return Attribute::Before;
  return digits < 12 && row < limit ? Attribute::Before : Attribute::Within;
}

// Whether the bytes of a sheet from `from` on may place a cell in a row before `limit` (counted
// from 1), which would change or move the first rows already read. Every attribute named r
// (of a row or a cell) is looked at as bytes; one that is not a plain reference counts as such
// a row, so a doubt means the sheet is read whole.
bool may_reach_back(std::string_view doc, size_t from, uint64_t limit) {
  const char* p = doc.data();
  const size_t n = doc.size();
  size_t at = from + 1;  // an '=' at `from` has no name before it
#if defined(__SSE2__) || defined(_M_X64)
  // Attributes are a few bytes apart: sixteen bytes are looked at together, and only an '='
  // after an 'r' or a space is looked at closer.
  const __m128i equals = _mm_set1_epi8('='), r = _mm_set1_epi8('r'), sp = _mm_set1_epi8(' '),
                tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; at + 16 <= n; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, equals)));
    if (hits == 0) continue;
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at - 1));
    const __m128i named = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(before, r), _mm_cmpeq_epi8(before, sp)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(before, tab), _mm_cmpeq_epi8(before, lf)),
                     _mm_cmpeq_epi8(before, cr)));
    hits &= static_cast<unsigned>(_mm_movemask_epi8(named));
    for (; hits != 0; hits &= hits - 1) {
      const size_t eq = at + static_cast<size_t>(std::countr_zero(hits));
      if (r_attribute(doc, from, eq, limit) == Attribute::Before) return true;
    }
  }
#endif
  for (; at < n; ++at)
    if (p[at] == '=' && r_attribute(doc, from, at, limit) == Attribute::Before) return true;
  return false;
}

// Where the first rows of a sheet end, and the row (counted from 1) before which a cell of the
// rest would reach back into them.
struct HeadEnd {
  size_t offset = 0;
  uint64_t limit = 0;
};

// Reads the first rows of a sheet held in memory into `out`, leaving `reader` untouched for a
// later whole read. Whole: the sheet ended within them, and `out` holds all of it. Head: the
// rest is not parsed, and `end` says where it starts.
Probe probe_sheet(const PartReader& reader, const Styles& styles, const Limits& limits, size_t rows,
                  SheetData::Builder& out, HeadEnd& end) {
  xml::MemorySource source(reader.contents());
  xml::Scanner scanner(source, reader.part_name());
  HeadSink sink(reader.part_name(), limits.max_cells, rows);
  Probe result = Probe::Whole;
  try {
    read_sheet(scanner, styles, sink, false, limits);
  } catch (const HeadRead&) {
    if (scanner.transcoding()) return Probe::NotInOrder;
    end = {static_cast<size_t>(scanner.offset()), uint64_t{sink.first_row()} + rows + 1};
    result = Probe::Head;
  } catch (const NotInOrder&) {
    return Probe::NotInOrder;
  } catch (const xml::XmlError&) {
    return Probe::Unreadable;  // a whole read stops at the same fault
  } catch (const SheetUnreadable&) {
    return Probe::Unreadable;
  }
  out = std::move(sink.inner.builder);
  return result;
}

std::string file_name_of(const std::string& path) {
  std::string name = utf8_path(native_path(path).filename());
  return text::make_valid_utf8(name);
}

// One worksheet's way through a read. Its plan comes from the filter; its state says how far
// it has gone.
struct SheetJob {
  enum class Plan : uint8_t {
    Whole,   // read whole
    ByHead,  // kept or not by its first rows
    Check,   // only inflated: a damaged entry fails the read as it would if parsed
  };
  enum class State : uint8_t {
    Pending,
    HeadRead,    // its first rows are in `builder`, its inflated part in `waiting`
    Read,        // all of it is in `builder`
    LeftOut,     // its first rows decided against it
    Unreadable,  // its cells could not be read: left out
    Checked,
  };
  size_t sheet = 0;  // index into Layout::sheets
  int64_t part = -1;
  Plan plan = Plan::Whole;
  State state = State::Pending;
  bool counted = false;  // its cells are counted against the workbook's limit
  SheetData::Builder builder;
  std::unique_ptr<PartReader> waiting;
  HeadEnd head_end;
};

// The choice of sheets: what becomes of each sheet that has a name in the workbook. A sheet
// without a part (Kind::Empty) has nothing to read and is read at once.
std::vector<SheetJob> plan_jobs(const Layout& layout, const SheetFilter* filter) {
  std::vector<SheetJob> jobs;
  for (size_t i = 0; i < layout.sheets.size(); ++i) {
    const SheetEntry& entry = layout.sheets[i];
    if (entry.kind == SheetEntry::Kind::Missing) continue;
    SheetJob::Plan plan = SheetJob::Plan::Whole;
    if (filter && !(filter->by_name && filter->by_name(entry.name)))
      plan = filter->by_head ? SheetJob::Plan::ByHead : SheetJob::Plan::Check;
    SheetJob& job = jobs.emplace_back();
    job.sheet = i;
    job.part = entry.part;
    job.plan = plan;
    if (entry.kind == SheetEntry::Kind::Empty) {
      job.state = SheetJob::State::Read;
      job.counted = true;  // no cells
    }
  }
  return jobs;
}

// Runs tasks, the largest first so that the longest one starts at once, on this thread and
// on the executor's free threads, each with its own handle on the package. The first failure
// stops the others and is thrown once all have returned.
class Scheduler {
 public:
  struct Task {
    uint64_t order;  // larger first
    uint64_t bytes;  // the part's size, for the number of threads worth starting
    std::function<void(Archive&)> run;
  };

  Scheduler(Archive& archive, const Limits& limits, Executor& executor, LoadControl& control)
      : archive_(archive), limits_(limits), executor_(executor), control_(control) {}

  void run(std::vector<Task> tasks) {
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const Task& a, const Task& b) { return a.order > b.order; });
    std::atomic<size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&](Archive* given) {
      std::optional<Archive> own;
      Archive* a = given;
      for (;;) {
        const size_t i = next.fetch_add(1);
        if (i >= tasks.size() || control_.cancelled.load()) return;
        try {
          if (!a) {
            own.emplace(archive_.reopen());
            a = &*own;
          }
          tasks[i].run(*a);
        } catch (const Cancelled&) {
          return;
        } catch (...) {
          std::lock_guard<std::mutex> lock(failure_mutex);
          if (!failure) failure = std::current_exception();
          control_.cancelled.store(true);
          return;
        }
      }
    };
    // This thread works too; the others come from the executor's free threads, one for each
    // kHelperBytes of parts beyond the first: below that, handing a part over (and starting a
    // thread for it) costs more than it saves.
    constexpr uint64_t kHelperBytes = 128 << 10;
    uint64_t total = 0;
    for (const Task& t : tasks) total += t.bytes;
    const size_t helpers =
        std::min<uint64_t>({total / kHelperBytes > 0 ? total / kHelperBytes - 1 : 0,
                            tasks.size() ? tasks.size() - 1 : 0,
                            std::max(1u, limits_.max_threads) - 1u, usable_cpus() - 1u});
    {
      TaskGroup group(limits_.max_threads > 1 ? &executor_ : nullptr);
      for (size_t i = 0; i < helpers && group.try_start([&work] { work(nullptr); }); ++i) {
      }
      work(&archive_);
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  Archive& archive_;
  const Limits& limits_;
  Executor& executor_;
  LoadControl& control_;
};

// What the jobs of one read share: the parts every sheet needs, the shared strings once
// read, and the workbook's cell limit.
struct Reading {
  const Archive& archive;
  const Styles& styles;
  const Limits& limits;
  LoadControl& control;
  const SheetFilter* filter;
  std::shared_ptr<SharedStrings> shared = std::make_shared<SharedStrings>();
  std::atomic<bool> shared_ready{false};

  // Counts the job's cells against the limit of the workbook: once, when they are known to
  // be kept or read.
  void count(SheetJob& job) {
    job.counted = true;
    const uint64_t n = job.state == SheetJob::State::Read ? job.builder.cell_count() : 0;
    if (control.cells.fetch_add(n) + n > limits.max_cells)
      too_many_cells(archive.parts().name(static_cast<uint64_t>(job.part)), limits.max_cells);
  }
  // Reads the whole sheet from its part's reader (`handle` the one it was opened on), but for
  // the cells the filter leaves out.
  void read_whole(Archive& handle, SheetJob& job, std::unique_ptr<PartReader> reader) {
    std::optional<ColumnChoice> columns;
    if (filter && filter->columns.read) columns.emplace(filter->columns, shared, shared_ready);
    job.builder = SheetData::Builder();
    SheetRead read = load_sheet_from(std::move(reader), styles, limits, control, job.builder,
                                     columns ? &*columns : nullptr);
    if (read == SheetRead::AgainWhole) {
      job.builder = SheetData::Builder();
      read = load_sheet_from(
          std::make_unique<PartReader>(handle, static_cast<uint64_t>(job.part), limits, control),
          styles, limits, control, job.builder, nullptr);
    }
    job.state = read == SheetRead::Read ? SheetJob::State::Read : SheetJob::State::Unreadable;
  }
};

// Sheets not kept by name are kept by their first rows. Those rows are read at once; the
// decision needs their texts, so it waits for the shared strings. A sheet kept is then read
// whole from its waiting part, and the assembly decides again on the whole sheet; only one
// left out must be shown to hold no cell that reaches back into those rows (read whole then,
// too).
class HeadFilter {
 public:
  HeadFilter(const SheetFilter& filter, Reading& reading) : filter_(filter), r_(reading) {}

  void start(Archive& archive, SheetJob& job) {
    auto reader = std::make_unique<PartReader>(archive, static_cast<uint64_t>(job.part), r_.limits,
                                               r_.control);
    // A small sheet met before the shared strings is read whole at once, as its cells keep
    // shared-string indices: reading it need not wait for the decision, which the assembly
    // then makes on the whole sheet. Its cells count once it is kept.
    constexpr size_t kReadWholeBelow = size_t{1} << 20;
    if (reader->in_memory() && reader->contents().size() < kReadWholeBelow &&
        !r_.shared_ready.load(std::memory_order_acquire)) {
      r_.read_whole(archive, job, std::move(reader));
      return;
    }
    const Probe p = reader->in_memory() ? probe_sheet(*reader, r_.styles, r_.limits,
                                                      filter_.head_rows, job.builder, job.head_end)
                                        : Probe::NotInOrder;
    switch (p) {
      case Probe::NotInOrder:  // its first rows are known once it is read whole
        r_.read_whole(archive, job, std::move(reader));
        r_.count(job);
        return;
      case Probe::Unreadable:
        job.state = SheetJob::State::Unreadable;
        return;
      case Probe::Whole:
        job.state = SheetJob::State::Read;
        r_.count(job);
        return;
      case Probe::Head:
        job.state = SheetJob::State::HeadRead;
        job.waiting = std::move(reader);
        if (r_.shared_ready.load(std::memory_order_acquire)) decide(archive, job);
        return;
    }
  }

  // A job whose first rows are read, once the shared strings are.
  void decide(Archive& archive, SheetJob& job) {
    std::unique_ptr<PartReader> reader = std::move(job.waiting);
    SheetData head;
    const bool keep =
        std::move(job.builder).finish_fitted(r_.shared, head) && filter_.by_head(head);
    job.builder = SheetData::Builder();
    if (!keep && !may_reach_back(reader->contents(), job.head_end.offset, job.head_end.limit)) {
      job.state = SheetJob::State::LeftOut;
      return;
    }
    r_.read_whole(archive, job, std::move(reader));
    r_.count(job);
  }

  // The first rows decide alike in a sheet read whole and in those rows alone.
  bool keeps(const SheetData& whole) const { return filter_.by_head(whole); }

 private:
  const SheetFilter& filter_;
  Reading& r_;
};

// What the read will have done at its end: every part inflated once, the shared strings and
// the sheets parsed once too (the package's own small parts are already counted).
void set_progress_total(ReadProgress& progress, const Layout& layout, const PartIndex& parts) {
  uint64_t total = progress.done.load(std::memory_order_relaxed);
  const auto add = [&](int64_t part, uint64_t times) {
    if (part >= 0) total += times * parts.size(static_cast<uint64_t>(part));
  };
  add(layout.styles, 1);
  add(layout.shared_strings, 2);
  for (const SheetEntry& entry : layout.sheets)
    if (entry.kind == SheetEntry::Kind::Worksheet) add(entry.part, 2);
  progress.total.store(total, std::memory_order_relaxed);
}

std::vector<SheetJob*> jobs_in(std::vector<SheetJob>& jobs, SheetJob::State state) {
  std::vector<SheetJob*> out;
  for (auto& job : jobs)
    if (job.state == state) out.push_back(&job);
  return out;
}

}  // namespace

LoadedWorkbook read_workbook(const std::string& path, const Limits& limits, Executor& executor,
                             const SheetFilter* filter, ReadProgress* progress) {
  auto& log = parser_log();
  log.info("A fazer parse do ficheiro: {}", path);

  Archive archive = Archive::open(path);
  LoadControl control(limits.max_total_bytes, limits.max_threads > 1 ? &executor : nullptr);
  control.progress = progress;
  Layout layout = read_layout(archive, limits, control);
  if (progress) set_progress_total(*progress, layout, archive.parts());
  const Styles styles = load_styles(archive, layout, limits, control);

  std::vector<SheetJob> jobs = plan_jobs(layout, filter);
  Reading reading{archive, styles, limits, control, filter};
  reading.shared_ready.store(layout.shared_strings < 0);
  std::optional<HeadFilter> head_filter;
  if (filter && filter->by_head) head_filter.emplace(*filter, reading);
  Scheduler scheduler(archive, limits, executor, control);
  const auto size_of = [&](int64_t part) {
    return archive.parts().size(static_cast<uint64_t>(part));
  };

  // First every job's first step, and the shared strings (sheets keep shared-string indices
  // until the table is read). When sheets are kept by their first rows, the shared strings
  // come first, as those rows' texts are needed to decide before the rest of a sheet is read.
  std::vector<Scheduler::Task> tasks;
  if (layout.shared_strings >= 0) {
    const uint64_t bytes = size_of(layout.shared_strings);
    tasks.push_back({head_filter ? UINT64_MAX : bytes, bytes, [&](Archive& a) {
                       load_shared_strings(a, layout.shared_strings, limits, control,
                                           *reading.shared);
                       reading.shared_ready.store(true, std::memory_order_release);
                     }});
  }
  for (SheetJob& job : jobs) {
    if (job.state != SheetJob::State::Pending) continue;
    const uint64_t bytes = size_of(job.part);
    tasks.push_back({bytes, bytes, [&](Archive& a) {
                       switch (job.plan) {
                         case SheetJob::Plan::Whole:
                           reading.read_whole(
                               a, job,
                               std::make_unique<PartReader>(a, static_cast<uint64_t>(job.part),
                                                            limits, control));
                           reading.count(job);
                           return;
                         case SheetJob::Plan::ByHead:
                           head_filter->start(a, job);
                           return;
                         case SheetJob::Plan::Check:
                           check_part(a, job.part, limits, control);
                           job.state = SheetJob::State::Checked;
                           return;
                       }
                     }});
  }
  scheduler.run(std::move(tasks));

  // Then the jobs whose first rows were read before the shared strings: decided now, and
  // those kept read whole.
  tasks.clear();
  for (SheetJob* job : jobs_in(jobs, SheetJob::State::HeadRead)) {
    const uint64_t bytes = size_of(job->part);
    tasks.push_back({bytes, bytes, [&, job](Archive& a) { head_filter->decide(a, *job); }});
  }
  if (!tasks.empty()) scheduler.run(std::move(tasks));

  // The workbook, in tab order.
  LoadedWorkbook wb;
  wb.path = path;
  wb.file_name = file_name_of(path);
  wb.sheets.reserve(layout.sheets.size());
  std::shared_ptr<const SharedStrings> shared_strings = std::move(reading.shared);
  for (SheetJob& job : jobs) {
    const SheetEntry& entry = layout.sheets[job.sheet];
    if (job.plan == SheetJob::Plan::Check || job.state != SheetJob::State::Read) continue;
    const uint64_t cells = job.builder.cell_count();
    SheetData data;
    if (entry.kind == SheetEntry::Kind::Worksheet &&
        !std::move(job.builder).finish_fitted(shared_strings, data))
      continue;
    if (job.plan == SheetJob::Plan::ByHead && !head_filter->keeps(data)) continue;
    if (!job.counted && control.cells.fetch_add(cells) + cells > limits.max_cells)
      too_many_cells(archive.parts().name(static_cast<uint64_t>(job.part)), limits.max_cells);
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

LoadedWorkbook read_workbook(const std::string& path, Executor& executor, ReadProgress* progress) {
  return xlsx::read_workbook(path, xlsx::Limits{}, executor, nullptr, progress);
}

LoadedWorkbook read_workbook(const std::string& path) {
  Executor executor;
  return read_workbook(path, executor);
}

LoadedWorkbook read_workbook(const std::string& path, const SheetFilter& filter,
                             Executor& executor) {
  return xlsx::read_workbook(path, xlsx::Limits{}, executor, &filter);
}

}  // namespace kalvo
