// The scanner's paths through the UTF-8 encoder, one call a character: numeric character
// references in text, and a part written in UTF-16 that is re-encoded as it is read.
#include <benchmark/benchmark.h>

#include <string>

#include "base/unicode.hpp"
#include "parsers/xml_scanner.hpp"

namespace {

namespace xml = kalvo::xml;

constexpr size_t kPartSize = size_t{4} << 20;

// Shared strings whose accents, symbols and an emoji are all written as references.
const std::string& references_part() {
  static const std::string part = [] {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst>";
    for (int i = 0; x.size() < kPartSize; ++i) {
      x += "<si><t>Constru&#231;&#227;o &#x20AC; n.&#186; " + std::to_string(i) +
           " &#x1F3D7; &#xE9;&#xE8;&#xEA;</t></si>";
    }
    return x + "</sst>";
  }();
  return part;
}

// The same kind of text as UTF-16 LE with a byte-order mark, as some writers store parts.
const std::string& utf16_part() {
  static const std::string part = [] {
    std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><sst>";
    for (int i = 0; utf8.size() < kPartSize / 2; ++i)
      utf8 += "<si><t>Construção € n.º " + std::to_string(i) + " 🏗 éèê</t></si>";
    utf8 += "</sst>";
    std::string out = "\xFF\xFE";
    auto unit = [&out](char32_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    for (size_t pos = 0; pos < utf8.size();) {
      const char32_t cp = kalvo::text::next_code_point(utf8, pos);
      if (cp < 0x10000) {
        unit(cp);
      } else {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
    }
    return out;
  }();
  return part;
}

// Every text run decoded, as the shared-strings reader does.
size_t decoded_bytes(const std::string& part) {
  xml::MemorySource source(part);
  xml::Scanner scanner(source, "sharedStrings");
  std::string text;
  size_t total = 0;
  for (xml::Event e; (e = scanner.next()) != xml::Event::Eof;) {
    if (e != xml::Event::Text) continue;
    text.clear();
    scanner.append_text(text);
    total += text.size();
  }
  return total;
}

void BM_ScanCharacterReferences(benchmark::State& state) {
  const std::string& part = references_part();
  for (auto _ : state) benchmark::DoNotOptimize(decoded_bytes(part));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * part.size()));
}
BENCHMARK(BM_ScanCharacterReferences)->Unit(benchmark::kMillisecond);

void BM_ScanUtf16Part(benchmark::State& state) {
  const std::string& part = utf16_part();
  for (auto _ : state) benchmark::DoNotOptimize(decoded_bytes(part));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * part.size()));
}
BENCHMARK(BM_ScanUtf16Part)->Unit(benchmark::kMillisecond);

}  // namespace
