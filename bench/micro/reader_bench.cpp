// The workbook reader's stages on the published workbook's own parts: inflation, XML
// tokenising, sheet cell decoding and shared strings, each alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "micro/bench_support.hpp"
#include "parsers/xlsx_reader.hpp"

namespace {

namespace xlsx = kalvo::xlsx;
namespace xml = kalvo::xml;

// The inflated parts the benchmarks scan, read once.
struct Parts {
  std::string error;
  int64_t largest_sheet_index = -1;  // the all-tables list, the longest critical path
  std::string largest_sheet_name;
  std::string largest_sheet;
  std::string table_sheet;  // Pr-Produtos, the largest of the thirteen tables
  std::string shared_strings;
};

// One part inflated whole, as the reader hands it to the scanner.
std::string read_whole_part(xlsx::Archive& archive, uint64_t index, const xlsx::Limits& limits,
                            xlsx::LoadControl& budget) {
  xlsx::PartReader reader(archive, index, limits, budget);
  std::string out;
  char chunk[1 << 16];
  for (size_t n; (n = reader.read(chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  return out;
}

const Parts& parts() {
  static const Parts p = [] {
    Parts out;
    try {
      auto archive = xlsx::Archive::open(kalvo::bench::published_workbook().string());
      xlsx::Limits limits;
      xlsx::LoadControl budget(limits.max_total_bytes);
      auto layout = xlsx::read_layout(archive, limits, budget);
      uint64_t largest = 0;
      for (const auto& s : layout.sheets) {
        if (s.part < 0) continue;
        const auto size = archive.parts().size(static_cast<uint64_t>(s.part));
        if (size > largest) {
          largest = size;
          out.largest_sheet_index = s.part;
          out.largest_sheet_name = s.name;
        }
        if (s.name.rfind("Pr-", 0) == 0) {
          out.table_sheet = read_whole_part(archive, static_cast<uint64_t>(s.part), limits, budget);
        }
      }
      if (out.largest_sheet_index >= 0) {
        out.largest_sheet = read_whole_part(archive, static_cast<uint64_t>(out.largest_sheet_index),
                                            limits, budget);
      }
      if (layout.shared_strings >= 0) {
        out.shared_strings =
            read_whole_part(archive, static_cast<uint64_t>(layout.shared_strings), limits, budget);
      }
    } catch (const std::exception& e) {
      out.error = e.what();
    }
    return out;
  }();
  return p;
}

bool require_parts(benchmark::State& state) {
  if (!kalvo::bench::require_published(state)) return false;
  if (!parts().error.empty()) {
    state.SkipWithError(parts().error.c_str());
    return false;
  }
  return true;
}

// Hands the scanner a private copy of a part to read in place, as the reader's own inflated
// parts are read.
class InPlaceSource final : public xml::ByteSource {
 public:
  explicit InPlaceSource(const std::string& bytes) : size_(bytes.size()) {
    data_ = std::make_unique<char[]>(size_ + 1);
    std::memcpy(data_.get(), bytes.data(), size_);
    data_[size_] = '\0';
  }
  size_t read(char*, size_t) override { return 0; }
  char* take_all(size_t& size) override {
    size = size_;
    return data_.get();
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_;
};

class CountingSink final : public xlsx::CellSink {
 public:
  void value(uint32_t, uint32_t, const kalvo::CellValue& v) override {
    ++cells;
    text_bytes += v.text.size();
  }
  void shared(uint32_t, uint32_t, uint32_t index) override {
    ++cells;
    text_bytes += index & 1;
  }
  size_t cells = 0;
  size_t text_bytes = 0;
};

void BM_InflateLargestSheet(benchmark::State& state) {
  if (!require_parts(state)) return;
  const std::string path = kalvo::bench::published_workbook().string();
  auto archive = xlsx::Archive::open(path);
  xlsx::Limits limits;
  const auto index = static_cast<uint64_t>(parts().largest_sheet_index);
  for (auto _ : state) {
    xlsx::LoadControl budget(limits.max_total_bytes);
    xlsx::PartReader reader(archive, index, limits, budget);
    size_t size = 0;
    benchmark::DoNotOptimize(reader.take_all(size));
  }
  state.SetLabel(parts().largest_sheet_name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * parts().largest_sheet.size()));
}
BENCHMARK(BM_InflateLargestSheet)->Unit(benchmark::kMillisecond);

// Tokenising alone: every event of the part, nothing decoded beyond what next() does.
void BM_ScanLargestSheetXml(benchmark::State& state) {
  if (!require_parts(state)) return;
  const auto& bytes = parts().largest_sheet;
  for (auto _ : state) {
    state.PauseTiming();
    InPlaceSource source(bytes);
    state.ResumeTiming();
    xml::Scanner scanner(source, "sheet");
    size_t events = 0;
    while (scanner.next() != xml::Event::Eof) ++events;
    benchmark::DoNotOptimize(events);
  }
  state.SetLabel(parts().largest_sheet_name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ScanLargestSheetXml)->Unit(benchmark::kMillisecond);

void sheet_cells(benchmark::State& state, const std::string& bytes) {
  const xlsx::Styles styles;  // no date formats: numbers stay numbers
  size_t cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    InPlaceSource source(bytes);
    state.ResumeTiming();
    xml::Scanner scanner(source, "sheet");
    CountingSink sink;
    xlsx::read_sheet(scanner, styles, sink);
    cells = sink.cells;
    benchmark::DoNotOptimize(sink.text_bytes);
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Sheet cells decoded: references, kinds, numbers, inline strings and shared-string indices.
void BM_ReadLargestSheetCells(benchmark::State& state) {
  if (!require_parts(state)) return;
  state.SetLabel(parts().largest_sheet_name);
  sheet_cells(state, parts().largest_sheet);
}
BENCHMARK(BM_ReadLargestSheetCells)->Unit(benchmark::kMillisecond);

void BM_ReadTableSheetCells(benchmark::State& state) {
  if (!require_parts(state)) return;
  if (parts().table_sheet.empty()) {
    state.SkipWithError("no Pr- sheet");
    return;
  }
  state.SetLabel("Pr-Produtos");
  sheet_cells(state, parts().table_sheet);
}
BENCHMARK(BM_ReadTableSheetCells)->Unit(benchmark::kMillisecond);

void BM_ReadSharedStrings(benchmark::State& state) {
  if (!require_parts(state)) return;
  const auto& bytes = parts().shared_strings;
  size_t strings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    InPlaceSource source(bytes);
    state.ResumeTiming();
    xml::Scanner scanner(source, "sharedStrings");
    xlsx::SharedStrings out;
    xlsx::read_shared_strings(scanner, out);
    strings = out.count();
    benchmark::DoNotOptimize(out.every_16th.data());
  }
  state.counters["strings"] = static_cast<double>(strings);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadSharedStrings)->Unit(benchmark::kMillisecond);

// The scanner's checks of characters, names and references where they cost most: a part of
// short Portuguese texts (many two-byte characters, so the sixteen-byte ASCII steps break
// often) and elements with several attributes, read in place and streamed in chunks. Needs no
// workbook. Compare builds to see the cost of the checks.
const std::string& accented_part() {
  static const std::string part = [] {
    const char* words[] = {"Fundação",
                           "Betão armado",
                           "Pavimentação",
                           "Isolamento térmico",
                           "Caixilharia em alumínio",
                           "Revestimento cerâmico"};
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int i = 0; i < 400000; ++i) {
      x += "<si><r><rPr><sz val=\"11\"/><rFont val=\"Calibri\"/><family val=\"2\"/></rPr><t "
           "xml:space=\"preserve\">";
      x += words[i % 6];
      x += " n.º " + std::to_string(i) + "</t></r></si>";
    }
    return x + "</sst>";
  }();
  return part;
}

void BM_ScanAccentedTextInPlace(benchmark::State& state) {
  const std::string& bytes = accented_part();
  for (auto _ : state) {
    state.PauseTiming();
    InPlaceSource source(bytes);
    state.ResumeTiming();
    xml::Scanner scanner(source, "sharedStrings");
    size_t events = 0;
    while (scanner.next() != xml::Event::Eof) ++events;
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ScanAccentedTextInPlace)->Unit(benchmark::kMillisecond);

void BM_ScanAccentedTextStreamed(benchmark::State& state) {
  const std::string& bytes = accented_part();
  for (auto _ : state) {
    xml::MemorySource source(bytes);
    xml::Scanner scanner(source, "sharedStrings");
    size_t events = 0;
    while (scanner.next() != xml::Event::Eof) ++events;
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ScanAccentedTextStreamed)->Unit(benchmark::kMillisecond);

}  // namespace
