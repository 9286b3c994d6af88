#include "engine/xml_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/app_error.hpp"
#include "base/physical_memory.hpp"
#include "engine/natural_order.hpp"

namespace kalvo {
namespace {

// C0 controls other than tab, line feed and carriage return cannot appear in an XML 1.0
// document, not even as character references; they are dropped so the file stays well-formed.
constexpr bool is_forbidden_control(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
}

// The five escapes; forbidden controls vanish; every other byte passes unchanged.
inline const char* escape_of(char c) noexcept {
  if (is_forbidden_control(c)) return "";
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\'':
      return "&apos;";
    case '"':
      return "&quot;";
    default:
      return nullptr;
  }
}

// Bytes that escaping adds (or, for a dropped control, removes) for each byte value; all
// replacements are ASCII. The lead bytes 0xED and 0xEF are marked with kLead: they begin the
// three-byte characters XML 1.0 also forbids (surrogates, U+FFFE, U+FFFF) and are looked at
// with the bytes that follow them.
constexpr int8_t kLead = 127;
constexpr std::array<int8_t, 256> kEscapeGrowth = [] {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c)
    if (is_forbidden_control(static_cast<char>(c))) t[static_cast<size_t>(c)] = -1;
  t['&'] = 4;
  t['<'] = 3;
  t['>'] = 3;
  t['\''] = 5;
  t['"'] = 5;
  t[0xED] = kLead;
  t[0xEF] = kLead;
  return t;
}();

// Whether the three bytes at `i` (a kLead byte) are a character that XML 1.0 does not allow:
// a surrogate (U+D800 to U+DFFF, only in text that is not valid UTF-8) or the noncharacters
// U+FFFE and U+FFFF, which Excel's own escapes `_xFFFE_` and `_xFFFF_` produce. Such a
// character is dropped whole, like a forbidden control.
inline bool is_forbidden_at(std::string_view s, size_t i) noexcept {
  if (i + 2 >= s.size()) return false;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  const auto b2 = static_cast<unsigned char>(s[i + 2]);
  if (static_cast<unsigned char>(s[i]) == 0xED) return b1 >= 0xA0 && b1 <= 0xBF;
  return b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF);
}

inline bool is_continuation(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Characters are counted as UTF-8 lead bytes, the bytes that are not continuation bytes: the
// code points of valid UTF-8, which is all that the workbook reader and the JSON decoder hand
// over. Cheaper than decoding, which matters for the size walk over a whole tree.
inline uint64_t char_count(std::string_view s) noexcept {
  uint64_t n = 0;
  for (char c : s) n += !is_continuation(c);
  return n;
}

// Bytes and characters that `s` gives once escaped.
inline XmlSize escaped_size(std::string_view s) noexcept {
  int64_t extra = 0;
  uint64_t continuation = 0;
  bool leads = false;
  for (char c : s) {
    const int8_t g = kEscapeGrowth[static_cast<unsigned char>(c)];
    if (g == kLead) {
      leads = true;
    } else {
      extra += g;
    }
    continuation += is_continuation(c);
  }
  if (leads) {
    // A dropped character takes its three bytes, two of them continuation bytes.
    for (size_t i = 0; i < s.size(); ++i) {
      if (kEscapeGrowth[static_cast<unsigned char>(s[i])] == kLead && is_forbidden_at(s, i)) {
        extra -= 3;
        continuation -= 2;
        i += 2;
      }
    }
  }
  const auto bytes = static_cast<uint64_t>(static_cast<int64_t>(s.size()) + extra);
  return {bytes, bytes - continuation};
}

// Bytes written through a pointer into a string grown ahead of need: the document is made
// of many short pieces, and std::string::append per piece costs more than the copying.
class ByteBuffer {
 public:
  explicit ByteBuffer(size_t expected = 0) { text_.resize(expected); }
  void append(std::string_view s) {
    if (s.empty()) return;  // an absent text has no data to copy from
    std::memcpy(room(s.size()), s.data(), s.size());
    size_ += s.size();
  }
  void fill(char c, size_t n) {
    std::memset(room(n), c, n);
    size_ += n;
  }
  size_t size() const noexcept { return size_; }
  std::string_view view() const noexcept { return {text_.data(), size_}; }
  void clear() noexcept { size_ = 0; }
  std::string take() && {
    text_.resize(size_);
    return std::move(text_);
  }

 private:
  char* room(size_t n) {
    if (text_.size() - size_ < n)
      text_.resize(std::max({2 * text_.size(), size_ + n, size_t{256}}));
    return text_.data() + size_;
  }
  std::string text_;  // its size is the room; the first size_ bytes are written
  size_t size_ = 0;
};

// Writes to a buffer; never stops early.
class BufferSink {
 public:
  explicit BufferSink(ByteBuffer& out) : out_(out) {}
  void raw(std::string_view s) { out_.append(s); }
  void spaces(size_t n) { out_.fill(' ', n); }
  void text(std::string_view s) {
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const int8_t g = kEscapeGrowth[static_cast<unsigned char>(s[i])];
      if (g == 0) continue;
      if (g == kLead) {
        if (!is_forbidden_at(s, i)) continue;
        out_.append(s.substr(start, i - start));
        i += 2;
        start = i + 1;
        continue;
      }
      out_.append(s.substr(start, i - start));
      out_.append(escape_of(s[i]));
      start = i + 1;
    }
    out_.append(s.substr(start));
  }
  bool full() const noexcept { return false; }

 private:
  ByteBuffer& out_;
};

// Writes until more than `limit` characters have been produced.
class LimitedSink {
 public:
  LimitedSink(ByteBuffer& out, uint64_t limit) : out_(out), limit_(limit) {}
  void raw(std::string_view s) {
    out_.raw(s);
    chars_ += s.size();  // markup is ASCII
  }
  void spaces(size_t n) {
    out_.spaces(n);
    chars_ += n;
  }
  void text(std::string_view s) {
    out_.text(s);
    chars_ += escaped_size(s).chars;
  }
  bool full() const noexcept { return chars_ > limit_; }

 private:
  BufferSink out_;
  uint64_t limit_;
  uint64_t chars_ = 0;
};

// Writes to a buffer that goes to `out` whenever it has grown past a chunk; checked once per
// item, through full(), which the walk asks before every item.
class ChunkSink {
 public:
  static constexpr size_t kChunk = size_t{1} << 20;
  ChunkSink(const std::function<void(std::string_view)>& out, uint64_t limit)
      : out_(out), buffer_(kChunk + kChunk / 4), sink_(buffer_), limit_(limit) {}
  void raw(std::string_view s) { sink_.raw(s); }
  void spaces(size_t n) { sink_.spaces(n); }
  void text(std::string_view s) { sink_.text(s); }
  // Stops the walk once more than `limit` bytes have gone out.
  bool full() {
    if (buffer_.size() >= kChunk) flush();
    return total_ > limit_;
  }
  void flush() {
    if (buffer_.size() == 0) return;
    total_ += buffer_.size();
    out_(buffer_.view());
    buffer_.clear();
  }
  uint64_t total() const noexcept { return total_; }

 private:
  const std::function<void(std::string_view)>& out_;
  ByteBuffer buffer_;
  BufferSink sink_;
  uint64_t limit_;
  uint64_t total_ = 0;
};

// Counts what would be written, stopping the walk once more than `limit` bytes are counted.
class CountSink {
 public:
  explicit CountSink(uint64_t limit = std::numeric_limits<uint64_t>::max()) : limit_(limit) {}
  void raw(std::string_view s) noexcept {
    size_.bytes += s.size();
    size_.chars += s.size();
  }
  void spaces(size_t n) noexcept {
    size_.bytes += n;
    size_.chars += n;
  }
  void text(std::string_view s) noexcept {
    const XmlSize n = escaped_size(s);
    size_.bytes += n.bytes;
    size_.chars += n.chars;
  }
  bool full() const noexcept { return size_.bytes > limit_; }
  const XmlSize& size() const noexcept { return size_; }

 private:
  XmlSize size_;
  uint64_t limit_;
};

// A line break and the indentation of a level, as one piece for the levels documents reach:
// the document is mostly indentation, and each piece costs a call.
constexpr size_t kIndentLevels = 64;
constexpr std::array<char, 1 + 2 * kIndentLevels> kBreakAndIndent = [] {
  std::array<char, 1 + 2 * kIndentLevels> a{};
  a[0] = '\n';
  for (size_t i = 1; i < a.size(); ++i) a[i] = ' ';
  return a;
}();

template <class Sink>
void new_line(Sink& out, size_t level) {
  if (level < kIndentLevels) {
    out.raw(std::string_view(kBreakAndIndent.data(), 1 + 2 * level));
    return;
  }
  out.raw("\n");
  out.spaces(2 * level);
}

template <class Sink>
void line(Sink& out, size_t level, std::string_view markup) {
  new_line(out, level);
  out.raw(markup);
}

// An element's start and end tags.
struct Tag {
  std::string_view start;
  std::string_view end;
};
constexpr Tag kName{"<Name>", "</Name>"};
constexpr Tag kId{"<ID>", "</ID>"};
constexpr Tag kDescription{"<Description>", "</Description>"};
constexpr Tag kAvailability{"<Availability>", "</Availability>"};

// One element on a line of its own: an escaped text, or digits that need no escaping.
template <bool kEscaped = true, class Sink>
void text_line(Sink& out, size_t level, const Tag& tag, std::string_view value) {
  new_line(out, level);
  out.raw(tag.start);
  if constexpr (kEscaped) {
    out.text(value);
  } else {
    out.raw(value);
  }
  out.raw(tag.end);
}

template <class Sink>
void number_line(Sink& out, size_t level, const Tag& tag, std::string_view digits) {
  text_line<false>(out, level, tag, digits);
}

bool is_top_level(std::string_view code) noexcept {
  return code.find_first_of("_.") == std::string_view::npos;
}

// One open "Children" element (or "Items" at the bottom): its node and where its remaining
// children lie in the shared list of pending nodes.
struct Frame {
  const ClassificationNode* node;  // nullptr for "Items"
  size_t base;                     // first of its children in `pending`
  size_t next;                     // next child to write
  size_t longest;                  // longest code on the path up to and including `node`
};

// The top-level nodes: an explicit tree's roots in their order, else in no order.
std::vector<const ClassificationNode*> top_level_nodes(const ClassificationTree& tree) {
  std::vector<const ClassificationNode*> out;
  if (tree.explicit_order()) {
    for (uint32_t root : tree.roots()) out.push_back(&tree.nodes()[root]);
    return out;
  }
  for (const auto& node : tree.nodes()) {
    if (is_top_level(node.code())) out.push_back(&node);
  }
  return out;
}

void sort_top_level(const ClassificationTree& tree, std::vector<const ClassificationNode*>& nodes) {
  if (tree.explicit_order()) return;
  std::sort(nodes.begin(), nodes.end(),
            [](const auto* a, const auto* b) { return top_level_less(a->code(), b->code()); });
}

// Writes the document from the top-level nodes in `pending`. Sorted for output, or in any order
// when only the size matters (the set of items written does not depend on the order). Stops
// early once the sink is full.
template <bool kSorted, class Sink>
void walk(const ClassificationTree& tree, const SystemMetadata& m,
          std::vector<const ClassificationNode*> pending, Sink& out) {
  out.raw(R"(<?xml version="1.0" encoding="utf-8"?>)");
  line(out, 0, "<BuildingInformation>");
  line(out, 1, "<Classification>");
  line(out, 2, "<System>");
  text_line(out, 3, kName, m.name);
  text_line(out, 3, {"<EditionVersion>", "</EditionVersion>"}, m.edition_version);
  line(out, 3, "<EditionDate>");
  number_line(out, 4, {"<Year>", "</Year>"}, fmt::format("{:04}", m.edition_date.year));
  number_line(out, 4, {"<Month>", "</Month>"}, fmt::format("{:02}", m.edition_date.month));
  number_line(out, 4, {"<Day>", "</Day>"}, fmt::format("{:02}", m.edition_date.day));
  line(out, 3, "</EditionDate>");
  text_line(out, 3, kDescription, m.description);
  text_line(out, 3, {"<Source>", "</Source>"}, m.source);
  line(out, 3, "<Items>");

  std::vector<Frame> path;
  path.push_back({nullptr, 0, 0, 0});
  // The nodes of `path`, so that a deep path costs no scan per child.
  std::unordered_set<const ClassificationNode*> on_path_nodes;
  while (!out.full()) {
    Frame& frame = path.back();
    if (frame.next == pending.size()) {
      pending.resize(frame.base);
      if (!frame.node) break;
      on_path_nodes.erase(frame.node);
      path.pop_back();
      const size_t level = 4 + 2 * (path.size() - 1);
      line(out, level + 1, "</Children>");
      line(out, level, "</Item>");
      continue;
    }

    const ClassificationNode* node = pending[frame.next++];
    const size_t level = 4 + 2 * (path.size() - 1);
    line(out, level, "<Item>");
    text_line(out, level + 1, kId, node->code());
    text_line(out, level + 1, kName, node->name());
    text_line(out, level + 1, kDescription, node->description());
    if (const auto availability = availability_name(tree.availability(*node));
        !availability.empty()) {
      text_line<false>(out, level + 1, kAvailability, availability);
    }
    if (!node->has_children()) {
      line(out, level, "</Item>");
      continue;
    }
    line(out, level + 1, "<Children>");

    const size_t base = pending.size();
    const size_t longest = std::max(frame.longest, node->code().size());
    auto on_path = [&](const ClassificationNode* n) {
      // Codes are keys, so a code longer than every code on the path names a node off it.
      if (n->code().size() > longest) return false;
      return n == node || on_path_nodes.count(n) != 0;
    };
    for (const ClassificationNode& child : tree.children(*node)) {
      if (!on_path(&child)) pending.push_back(&child);
    }
    if (kSorted && !tree.explicit_order()) {
      // Children mostly come in order already; a list strictly in order is the one sorting
      // gives, so it is checked first, in one comparison per child.
      const auto first = pending.begin() + static_cast<std::ptrdiff_t>(base);
      const bool in_order =
          std::adjacent_find(first, pending.end(), [](const auto* a, const auto* b) {
            return compare_natural(a->code(), b->code()) >= 0;
          }) == pending.end();
      if (!in_order) {
        std::sort(first, pending.end(), [](const auto* a, const auto* b) {
          return compare_natural(a->code(), b->code()) < 0;
        });
      }
    }
    on_path_nodes.insert(node);
    path.push_back({node, base, base, longest});  // `frame` is not used past this point
  }
  if (out.full()) return;

  line(out, 3, "</Items>");
  line(out, 2, "</System>");
  line(out, 1, "</Classification>");
  line(out, 0, "</BuildingInformation>");
}

[[noreturn]] void too_large(uint64_t bytes) {
  throw AppError(AppError::Kind::XmlGeneration,
                 fmt::format("documento demasiado grande ({} bytes)", bytes));
}

// The size of the document, counted only as far as kMaxDocumentBytes: a hostile tree (a long
// chain of parents) can describe a document of terabytes, and counting it all would take hours.
// Refuses a document past that bound.
XmlSize bounded_size(const ClassificationTree& tree, const SystemMetadata& m) {
  CountSink counter(kMaxDocumentBytes);
  walk<false>(tree, m, top_level_nodes(tree), counter);
  if (counter.full()) {
    throw AppError(AppError::Kind::XmlGeneration,
                   fmt::format("documento demasiado grande (mais de {} bytes)", kMaxDocumentBytes));
  }
  return counter.size();
}

// Whether the document is surely within kMaxDocumentBytes, told without walking it: true only
// for a tree in which every node has one parent at most and no top-level node has one, so that
// each node is written once at most, at the depth of its chain of parents. The bound counts
// every node at that depth with its texts escaped at the worst (six bytes for one).
bool forest_within_bound(const ClassificationTree& tree, const SystemMetadata& m) {
  if (!tree.single_parents()) return false;
  const auto& nodes = tree.nodes();
  // Two bytes a node: the million-node tree's depths are alive at the export's peak. A tree
  // deeper than they count is sized by the walk instead.
  constexpr uint16_t kUnknown = UINT16_MAX, kVisiting = UINT16_MAX - 1;
  std::vector<uint16_t> depth(nodes.size(), kUnknown);
  std::vector<size_t> chain;
  uint64_t total = 1024 + 6 * (m.name.size() + m.edition_version.size() + m.description.size() +
                               m.source.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ClassificationNode& node = nodes[i];
    if (!tree.explicit_order() && is_top_level(node.code()) && tree.parent_index(node))
      return false;
    chain.clear();
    size_t at = i;
    while (depth[at] == kUnknown) {
      const std::optional<size_t> parent = tree.parent_index(nodes[at]);
      if (!parent) {
        depth[at] = 0;
        break;
      }
      depth[at] = kVisiting;
      chain.push_back(at);
      at = *parent;
    }
    if (depth[at] == kVisiting) return false;  // a loop of parents
    uint32_t d = depth[at];
    if (d + chain.size() >= kVisiting) return false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      depth[*it] = static_cast<uint16_t>(++d);
    // Seven lines of markup, indented at most two levels below the item's own, and its texts.
    const uint64_t level = 5 + 2 * uint64_t{depth[i]};
    total +=
        90 + 14 * level + 6 * (node.code().size() + node.name().size() + node.description().size());
    if (total > kMaxDocumentBytes) return false;
  }
  return true;
}

// The machine's physical memory: the size beyond which a document could never be held.
uint64_t memory_size() noexcept { return physical_memory_bytes(); }

}  // namespace

XmlSize measure_classification_xml(const ClassificationTree& tree, const SystemMetadata& metadata) {
  CountSink counter;
  walk<false>(tree, metadata, top_level_nodes(tree), counter);
  return counter.size();
}

std::string write_classification_xml(const ClassificationTree& tree,
                                     const SystemMetadata& metadata) {
  // Sizing first costs a walk without sorting and spares the copies of a growing buffer,
  // which matter for deep trees (the document grows with the square of the depth).
  auto top = top_level_nodes(tree);
  const uint64_t bytes = bounded_size(tree, metadata).bytes;
  std::optional<ByteBuffer> out;
  try {
    if (bytes > std::string().max_size()) too_large(bytes);
    out.emplace(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    too_large(bytes);
  } catch (const std::length_error&) {
    too_large(bytes);
  }
  sort_top_level(tree, top);
  BufferSink sink(*out);
  walk<true>(tree, metadata, std::move(top), sink);
  return std::move(*out).take();
}

uint64_t write_classification_xml(const ClassificationTree& tree, const SystemMetadata& metadata,
                                  const std::function<void(std::string_view)>& out,
                                  uint64_t max_bytes) {
  // With the default bound, a document past kMaxDocumentBytes is refused before anything is
  // written, rather than after gigabytes went to a file. Trees that write each node once at
  // most are bounded without a walk; only the others are sized first.
  if (max_bytes == 0 && !forest_within_bound(tree, metadata)) (void)bounded_size(tree, metadata);
  auto top = top_level_nodes(tree);
  sort_top_level(tree, top);
  ChunkSink sink(out, max_bytes ? max_bytes : std::min(memory_size(), kMaxDocumentBytes));
  walk<true>(tree, metadata, std::move(top), sink);
  if (sink.full()) {
    // Larger than the memory: refused as when the document was built in memory, rather than
    // left to fill a disk. Deep trees get there, as the size grows with the depth squared.
    too_large(bounded_size(tree, metadata).bytes);
  }
  sink.flush();
  return sink.total();
}

XmlPrefix write_classification_xml_prefix(const ClassificationTree& tree,
                                          const SystemMetadata& metadata, uint64_t max_chars) {
  XmlPrefix result;
  auto top = top_level_nodes(tree);
  sort_top_level(tree, top);
  ByteBuffer text;
  LimitedSink sink(text, max_chars);
  walk<true>(tree, metadata, top, sink);
  result.text = std::move(text).take();
  if (!sink.full()) {
    result.total_chars = char_count(result.text);
    return result;
  }
  // Cut before the character that would be one too many, counted as the size walk counts.
  uint64_t n = 0;
  size_t pos = 0;
  for (; pos < result.text.size(); ++pos) {
    if (!is_continuation(result.text[pos]) && n++ == max_chars) break;
  }
  result.text.resize(pos);
  result.total_chars = bounded_size(tree, metadata).chars;
  return result;
}

}  // namespace kalvo
