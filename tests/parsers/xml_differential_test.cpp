// The XML scanner against libxml2 on the parts of real workbooks, mutated at random: whatever
// libxml2 refuses the scanner refuses too, and what the scanner refuses while libxml2 reads it
// is one of the refusals we choose (no DTD, only the encodings we read, the nesting and
// attribute limits). The seed is fixed and printed; KALVO_XML_DIFF_SEED replays another.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/paths.hpp"
#include "support/scanner_check.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

struct Part {
  std::string name;
  std::string xml;
};

// The XML parts of the package at `path` up to `max_bytes` each.
void add_parts(const fs::path& path, size_t max_bytes, std::vector<Part>& out) {
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &err);
  if (!z) return;
  for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.size > max_bytes)
      continue;
    const std::string name = st.name;
    if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f) continue;
    std::string data(static_cast<size_t>(st.size), '\0');
    const bool whole = zip_fread(f, data.data(), data.size()) == static_cast<zip_int64_t>(st.size);
    zip_fclose(f);
    if (whole) out.push_back({path.filename().string() + ":" + name, std::move(data)});
  }
  zip_discard(z);
}

// Pieces that make or break XML's rules, for the mutator to put in.
const std::vector<std::string>& tokens() {
  static const std::vector<std::string> all = {"<",
                                               ">",
                                               "/",
                                               "/>",
                                               "</",
                                               "&",
                                               ";",
                                               "&#",
                                               "&#x",
                                               "&amp;",
                                               "&lt",
                                               "--",
                                               "<!--",
                                               "-->",
                                               "--->",
                                               "<?",
                                               "?>",
                                               "<? x?>",
                                               "<?x ",
                                               "<?a:b?>",
                                               "<?xml",
                                               " version=\"1.0\"",
                                               " version=\"1.\"",
                                               " encoding=\"UTF-8\"",
                                               " encoding=\"",
                                               " standalone=\"yes\"",
                                               " standalone=\"maybe\"",
                                               "1",
                                               "9",
                                               ":",
                                               "x:",
                                               "=",
                                               "\"",
                                               "'",
                                               " ",
                                               "\t",
                                               "\r",
                                               "]]>",
                                               "<![CDATA[",
                                               "]]",
                                               "-",
                                               ".",
                                               "_",
                                               ";b",
                                               "\xC2\xB7",
                                               "\xC3\x97",
                                               "\xE2\x80\xBF",
                                               "\xCC\x80",
                                               "\xE3\x80\x80",
                                               "\xF0\x9F\x98\x80",
                                               "a",
                                               "xmlns:",
                                               " xmlns:q=\"u\"",
                                               "q:",
                                               "<a/>",
                                               "</a>",
                                               "\x01"};
  return all;
}

std::string mutate(const std::string& doc, std::mt19937_64& rng) {
  std::string m = doc;
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  // Mostly near markup, where the rules are.
  auto place = [&]() {
    size_t at = pick(m.size() + 1);
    if (rng() % 2) {
      const size_t lt = m.find('<', at);
      if (lt != std::string::npos) at = std::min(m.size(), lt + pick(12));
    }
    return at;
  };
  for (size_t edits = 1 + pick(3); edits-- > 0;) {
    switch (pick(5)) {
      case 0:
      case 1:
        m.insert(place(), tokens()[pick(tokens().size())]);
        break;
      case 2:
        if (!m.empty()) m[std::min(place(), m.size() - 1)] = static_cast<char>(rng());
        break;
      case 3: {
        const size_t at = std::min(place(), m.size());
        m.erase(at, 1 + pick(8));
        break;
      }
      default: {
        const size_t at = std::min(place(), m.size());
        m.insert(at, m.substr(at, 1 + pick(16)));
      }
    }
  }
  return m;
}

std::string excerpt(const std::string& s) {
  std::string out;
  for (char c : s.substr(0, 300)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

TEST(XmlDifferential, MutatedRealPartsAreRefusedAsLibxml2RefusesThem) {
  std::vector<Part> parts;
  for (const auto& e : fs::directory_iterator(source_dir() / "templates"))
    if (e.path().extension() == ".xlsx") add_parts(e.path(), 256 << 10, parts);
  const fs::path corpus = shared_dir() / "corpus" / "xlsx";
  if (fs::is_directory(corpus)) {
    for (const auto& e : fs::directory_iterator(corpus))
      if (e.path().extension() == ".xlsx") add_parts(e.path(), 64 << 10, parts);
  } else {
    std::printf("[ note ] %s is absent: the templates' parts only\n", corpus.string().c_str());
  }
  ASSERT_GT(parts.size(), 20u);
  std::sort(parts.begin(), parts.end(),
            [](const Part& a, const Part& b) { return a.name < b.name; });

  uint64_t seed = 20250102;
  if (const char* s = std::getenv("KALVO_XML_DIFF_SEED")) seed = std::strtoull(s, nullptr, 10);
  std::printf("[ seed ] %llu over %zu parts\n", static_cast<unsigned long long>(seed),
              parts.size());
  std::mt19937_64 rng(seed);

  // The parts themselves first: both read every one.
  for (const auto& p : parts) {
    EXPECT_EQ(xml_wellformedness_error(p.xml, true), "") << p.name;
    EXPECT_EQ(scanner_refusal(p.xml, 128 << 10), "") << p.name;
  }

  constexpr int kMutants = 20000;
  int both_refuse = 0, both_read = 0, chosen = 0, faults = 0;
  for (int i = 0; i < kMutants; ++i) {
    const Part& p = parts[static_cast<size_t>(rng() % parts.size())];
    const std::string doc = mutate(p.xml, rng);
    // Small chunks on every other document, so that tokens straddle the buffer's end.
    const Verdicts v = both_verdicts(doc, i % 2 ? 64 : 128 << 10);
    if (!v.libxml2.empty() && !v.scanner.empty()) {
      ++both_refuse;
    } else if (v.libxml2.empty() && v.scanner.empty()) {
      ++both_read;
    } else if (v.agree()) {
      ++chosen;
    } else if (++faults <= 8) {
      ADD_FAILURE() << "mutant " << i << " of " << p.name << ": libxml2 says '"
                    << (v.libxml2.empty() ? "well-formed" : v.libxml2) << "', the scanner '"
                    << (v.scanner.empty() ? "read it" : v.scanner) << "'\n"
                    << excerpt(doc);
    }
  }
  std::printf("[ mutants ] %d: %d refused by both, %d read by both, %d refused by choice\n",
              kMutants, both_refuse, both_read, chosen);
  EXPECT_EQ(faults, 0);
  EXPECT_GT(both_refuse, kMutants / 4);  // the mutations reach the rules
  EXPECT_GT(both_read, kMutants / 20);
}

}  // namespace
}  // namespace kalvo::test
