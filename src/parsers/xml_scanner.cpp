#include "parsers/xml_scanner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.hpp"

namespace kalvo::xml {

namespace {

enum Encoding : int { kUtf16Le = 1, kUtf16Be = 2, kLatin1 = 3, kCp1252 = 4 };

constexpr bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Bytes that end a name: white space, '/', '>', '=', '<', quotes, NUL.
constexpr std::array<bool, 256> make_name_end() {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\n', '\t', '\r', '/', '>', '=', '<', '"', '\'', '\0'}) t[c] = true;
  return t;
}
constexpr auto kNameEnd = make_name_end();

// Bytes of names, by what they may be in XML's Name production: an ASCII name character
// ([A-Za-z0-9._-]), the colon (which namespaces make a separator), a byte that ends a name
// (kNameEnd), another ASCII byte (no name holds it), or the first byte of a non-ASCII
// character (decided by its code point).
enum NameClass : uint8_t { kNamePlain, kNameColon, kNameStop, kNameBad, kNameHigh };
constexpr std::array<uint8_t, 256> make_name_class() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    t[static_cast<size_t>(c)] = c >= 0x80                          ? kNameHigh
                                : plain                            ? kNamePlain
                                : c == ':'                         ? kNameColon
                                : kNameEnd[static_cast<size_t>(c)] ? kNameStop
                                                                   : kNameBad;
  }
  return t;
}
constexpr auto kNameClass = make_name_class();

// XML 1.0 (fifth edition) NameStartChar and NameChar beyond ASCII.
constexpr bool is_name_start_above_ascii(uint32_t cp) {
  return (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) ||
         (cp >= 0x370 && cp <= 0x37D) || (cp >= 0x37F && cp <= 0x1FFF) ||
         (cp >= 0x200C && cp <= 0x200D) || (cp >= 0x2070 && cp <= 0x218F) ||
         (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) ||
         (cp >= 0xF900 && cp <= 0xFDCF) || (cp >= 0xFDF0 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0xEFFFF);
}
constexpr bool is_name_char_above_ascii(uint32_t cp) {
  return is_name_start_above_ascii(cp) || cp == 0xB7 || (cp >= 0x300 && cp <= 0x36F) ||
         (cp >= 0x203F && cp <= 0x2040);
}

// The code point of the UTF-8 character at `p` (checked already) and its length in `len`.
uint32_t code_point_at(const char* p, size_t& len) {
  const text::Utf8Lead lead = text::utf8_lead(static_cast<unsigned char>(*p));
  len = lead.length ? lead.length : 1;
  uint32_t cp = lead.bits;
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(p[k]) & 0x3Fu);
  return cp;
}

// Whether the name part at `p` (up to a colon or the name's end) starts as a name must.
bool starts_name(const char* p) {
  const uint8_t k = kNameClass[static_cast<unsigned char>(*p)];
  if (k == kNamePlain) return !(*p >= '0' && *p <= '9') && *p != '-' && *p != '.';
  if (k != kNameHigh) return false;
  size_t len;
  return is_name_start_above_ascii(code_point_at(p, len));
}

// A name from `p` on: moves `p` to the byte after it and notes its last colon in `local` (the
// name itself when it has none) and how many colons it holds. Stops at a byte no name holds
// (kNameBad, or a non-ASCII character that is not a NameChar) with `bad`; false when the
// name runs into the end of the bytes read so far.
bool scan_name(const char*& p, const char* end, const char*& local, int& colons, bool& bad) {
  local = p;
  colons = 0;
  bad = false;
  for (;;) {
    const uint8_t k = kNameClass[static_cast<unsigned char>(*p)];
    if (k == kNamePlain) {
      ++p;
    } else if (k == kNameColon) {
      local = ++p;
      ++colons;
    } else if (k == kNameHigh) {
      size_t len;
      const text::Utf8Lead lead = text::utf8_lead(static_cast<unsigned char>(*p));
      if (p + (lead.length ? lead.length : 1) > end) return false;
      if (!is_name_char_above_ascii(code_point_at(p, len))) {
        bad = true;
        return true;
      }
      p += len;
    } else {
      bad = k == kNameBad;
      return p < end || bad;
    }
  }
}

// Whether `name` (checked UTF-8) is a name without a colon.
bool is_ncname(std::string_view name) {
  if (name.empty() || !starts_name(name.data())) return false;
  for (size_t i = 0; i < name.size();) {
    const uint8_t k = kNameClass[static_cast<unsigned char>(name[i])];
    if (k == kNamePlain) {
      ++i;
      continue;
    }
    size_t len;
    if (k != kNameHigh || !is_name_char_above_ascii(code_point_at(name.data() + i, len)))
      return false;
    i += len;
  }
  return true;
}

// Whether [b, e), whose last colon is before `local`, is a qualified name as namespaces have
// it: one name, or a prefix and a local part, each starting as a name must.
bool is_qname(const char* b, const char* local, const char* e, int colons) {
  if (b == e || colons > 1 || local == e || !starts_name(local)) return false;
  return colons == 0 || (local - 1 > b && starts_name(b));
}

// Bytes that stop the walk through an attribute value: either quote, '<', '&', NUL.
constexpr std::array<bool, 256> make_value_stop() {
  std::array<bool, 256> t{};
  for (unsigned char c : {'"', '\'', '<', '&', '\0'}) t[c] = true;
  return t;
}
constexpr auto kValueStop = make_value_stop();

constexpr std::array<bool, 256> make_special(bool attribute) {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>('&')] = true;
  t[static_cast<unsigned char>('\r')] = true;
  if (attribute) {
    t[static_cast<unsigned char>('\n')] = true;
    t[static_cast<unsigned char>('\t')] = true;
  }
  return t;
}
constexpr auto kTextSpecial = make_special(false);
constexpr auto kAttrSpecial = make_special(true);

// memchr for the usual case of a target a few bytes away: a plain loop first, the library
// call only for long runs.
// The same for the '<' that ends a run of text, noting in `amp` whether an '&' comes first.
inline const char* find_text_end(const char* p, const char* e, bool& amp) {
  const char* quick = e - p > 24 ? p + 24 : e;
  for (; p < quick; ++p) {
    if (*p == '<') return p;
    amp |= *p == '&';
  }
  if (p == e) return nullptr;
  const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(e - p)));
  if (!amp && std::memchr(p, '&', static_cast<size_t>((lt ? lt : e) - p))) amp = true;
  return lt;
}

// Where "]]>", which text may not hold, stands in [b, e); nullptr when nowhere.
inline const char* find_cdata_close(const char* b, const char* e) {
  for (const char* p = b;
       (p = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(e - p)))) != nullptr;
       ++p)
    if (p - b >= 2 && p[-1] == ']' && p[-2] == ']') return p - 2;
  return nullptr;
}

// The characters XML 1.0 allows, by code point.
constexpr bool is_xml_char(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Where the first byte of [b, e) stands that is not UTF-8 of an allowed character, with the
// reason in `why`; `e` when all are. A character cut short at `e` is a fault only when `last`;
// otherwise the returned position is its start and `why` stays empty.
const char* disallowed_byte(const char* b, const char* e, bool last, std::string& why) {
  const auto* p = reinterpret_cast<const unsigned char*>(b);
  const auto* end = reinterpret_cast<const unsigned char*>(e);
  auto at = [](const unsigned char* q) { return reinterpret_cast<const char*>(q); };
  while (p < end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while all are printable ASCII: the signed compare also counts
    // the bytes from 0x80 up as below the space.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(_mm_cmplt_epi8(v, space)) != 0) break;
      p += 16;
    }
#endif
    while (p < end && *p >= 0x20 && *p < 0x80) ++p;
    if (p == end) break;
    const unsigned c = *p;
    if (c < 0x20) {
      if (c == '\t' || c == '\n' || c == '\r') {
        ++p;
        continue;
      }
      why = fmt::format("control character U+{:04X} is not allowed in XML", c);
      return at(p);
    }
    const text::Utf8Lead lead = text::utf8_lead(static_cast<unsigned char>(c));
    const size_t len = lead.length;
    uint32_t cp = lead.bits;
    if (len == 0) {
      why = fmt::format("invalid UTF-8 (byte 0x{:02X})", c);
      return at(p);
    }
    const size_t have = std::min<size_t>(len, static_cast<size_t>(end - p));
    for (size_t k = 1; k < have; ++k) {
      const unsigned d = p[k];
      if (d < (k == 1 ? lead.second_low : 0x80u) || d > (k == 1 ? lead.second_high : 0xBFu)) {
        why = "invalid UTF-8 (a malformed sequence)";
        return at(p);
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    if (have < len) {
      if (last) why = "invalid UTF-8 (a character cut short)";
      return at(p);
    }
    if (cp == 0xFFFE || cp == 0xFFFF) {
      why = fmt::format("character U+{:04X} is not allowed in XML", cp);
      return at(p);
    }
    p += len;
  }
  return e;
}

// Decodes the character reference `ref` (the text between '&' and ';', starting with '#').
// Returns the fault, or "" with the character in `cp`.
std::string char_reference(std::string_view ref, uint32_t& cp) {
  cp = 0;
  const bool hex = ref.size() > 1 && ref[1] == 'x';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty()) return "malformed character reference";
  for (char d : digits) {
    uint32_t v;
    if (d >= '0' && d <= '9')
      v = static_cast<uint32_t>(d - '0');
    else if (hex && d >= 'a' && d <= 'f')
      v = static_cast<uint32_t>(d - 'a' + 10);
    else if (hex && d >= 'A' && d <= 'F')
      v = static_cast<uint32_t>(d - 'A' + 10);
    else
      return "malformed character reference";
    cp = cp * (hex ? 16 : 10) + v;
    if (cp > 0x10FFFF) return "character reference out of range";
  }
  if (!is_xml_char(cp)) return fmt::format("reference to an invalid character (U+{:04X})", cp);
  return {};
}

bool is_predefined_entity(std::string_view ref) {
  return ref == "lt" || ref == "gt" || ref == "amp" || ref == "quot" || ref == "apos";
}

// Names and values quoted in messages are cut short: a hostile part may hold megabytes there.
std::string_view quoted(std::string_view s) { return s.substr(0, std::min<size_t>(s.size(), 64)); }

const char* find_seq(const char* b, const char* e, std::string_view seq) {
  if (e - b < static_cast<std::ptrdiff_t>(seq.size())) return nullptr;
  const char* last = e - seq.size();
  for (const char* p = b; p <= last;) {
    p = static_cast<const char*>(std::memchr(p, seq[0], static_cast<size_t>(last - p) + 1));
    if (!p) return nullptr;
    if (std::memcmp(p, seq.data(), seq.size()) == 0) return p;
    ++p;
  }
  return nullptr;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Re-encodes a part written in UTF-16 or a single-byte code page as UTF-8, so the scanner
// only ever sees UTF-8.
class Transcoder final : public ByteSource {
 public:
  Transcoder(ByteSource& inner, int encoding, std::string prefix)
      : inner_(inner), encoding_(encoding), in_(std::move(prefix)) {}

  // Returns 0 only at the end of the part, however little room the caller has: a character
  // that does not fit whole waits in `spill_` for the next call.
  size_t read(char* dst, size_t capacity) override {
    size_t out = 0;
    while (out < capacity && spill_pos_ < spill_len_) dst[out++] = spill_[spill_pos_++];
    while (out < capacity) {
      if (capacity - out < 4) {
        spill_pos_ = 0;
        spill_len_ = next(spill_);
        if (spill_len_ == 0) break;
        while (out < capacity && spill_pos_ < spill_len_) dst[out++] = spill_[spill_pos_++];
        continue;
      }
      const size_t n = next(dst + out);
      if (n == 0) break;
      out += n;
    }
    return out;
  }

 private:
  // Decodes one character into `dst` (room for 4 bytes); 0 at the end of the part.
  size_t next(char* dst) {
    for (;;) {
      if (in_pos_ + 4 > in_.size() && !inner_eof_) refill();
      if (in_pos_ >= in_.size()) return 0;
      if (encoding_ == kLatin1 || encoding_ == kCp1252) {
        uint32_t c = static_cast<unsigned char>(in_[in_pos_++]);
        if (encoding_ == kCp1252 && c >= 0x80 && c < 0xA0) c = kCp1252High[c - 0x80];
        return put(dst, c);
      }
      if (in_.size() - in_pos_ < 2) {
        if (inner_eof_) throw XmlError("truncated UTF-16 text");
        refill();
        continue;
      }
      uint32_t u = unit(in_pos_);
      uint32_t cp = u;
      size_t used = 2;
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (in_.size() - in_pos_ < 4) {
          if (inner_eof_) throw XmlError("truncated UTF-16 surrogate pair");
          refill();
          continue;
        }
        uint32_t low = unit(in_pos_ + 2);
        if (low < 0xDC00 || low > 0xDFFF) throw XmlError("invalid UTF-16 surrogate pair");
        cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        used = 4;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        throw XmlError("invalid UTF-16 surrogate");
      }
      in_pos_ += used;
      return put(dst, cp);
    }
  }

  uint32_t unit(size_t at) const {
    auto a = static_cast<unsigned char>(in_[at]), b = static_cast<unsigned char>(in_[at + 1]);
    return encoding_ == kUtf16Le ? (a | (b << 8)) : ((a << 8) | b);
  }
  static size_t put(char* dst, uint32_t cp) {
    return static_cast<size_t>(text::write_utf8(dst, cp) - dst);
  }
  void refill() {
    in_.erase(0, in_pos_);
    in_pos_ = 0;
    size_t old = in_.size();
    in_.resize(old + 64 * 1024);
    size_t n = inner_.read(in_.data() + old, 64 * 1024);
    in_.resize(old + n);
    if (n == 0) inner_eof_ = true;
  }

  ByteSource& inner_;
  int encoding_;
  std::string in_;
  size_t in_pos_ = 0;
  bool inner_eof_ = false;
  char spill_[4];  // a character that did not fit whole in the caller's room
  size_t spill_len_ = 0;
  size_t spill_pos_ = 0;
};

}  // namespace

size_t MemorySource::read(char* dst, size_t capacity) {
  size_t n = std::min(capacity, data_.size() - pos_);
  std::memcpy(dst, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

Scanner::Scanner(ByteSource& source, std::string_view part_name, size_t chunk_size)
    : source_(&source), part_(part_name), chunk_(std::max<size_t>(chunk_size, 64)) {
  cap_ = chunk_;
  buf_ = std::unique_ptr<char[]>(new char[cap_ + 1]);
  base_ = pos_ = end_ = buf_.get();
  *end_ = '\0';
  size_t whole = 0;
  if (char* all = source.take_all(whole)) {
    // The part is already in memory (and NUL-terminated): scan it where it lies, a window at
    // a time, so that each byte is checked while it is still in the cache.
    base_ = pos_ = end_ = all;
    in_place_end_ = all + whole;
    window_byte_ = *all;
    open_window();
  }
  stack_starts_.reserve(16);
}

Scanner::~Scanner() {
  if (in_place_end_) *end_ = window_byte_;  // the part is left as it was handed over
}

bool Scanner::declares_prefix(std::string_view prefix) const {
  if (prefix == "xml") return true;
  for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it)
    if (it->prefix == prefix) return true;
  return false;
}

uint64_t Scanner::offset() const { return discarded_ + static_cast<uint64_t>(pos_ - base_); }

void Scanner::fail(std::string_view what) const {
  throw XmlError(fmt::format("{}: {} (at byte {})", part_, what, offset()));
}

void Scanner::fail_at(const char* at, std::string_view what) const {
  throw XmlError(fmt::format("{}: {} (at byte {})", part_, what,
                             discarded_ + static_cast<uint64_t>(at - base_)));
}

void Scanner::bad_name(const char* at, std::string_view what) const {
  const char* e = at;
  while (!kNameEnd[static_cast<unsigned char>(*e)]) ++e;
  fail_at(at, fmt::format("invalid {} name '{}'", what,
                          quoted(std::string_view(at, static_cast<size_t>(e - at)))));
}

void Scanner::start_checking() {
  checking_ = true;
  checked_to_ = offset();
  check_characters();
}

// Checks the bytes read since the last call; a character cut at the end of the buffer waits
// for the rest.
void Scanner::check_characters() {
  const char* from = base_ + (checked_to_ - discarded_);
  if (from >= end_ && !eof_) return;
  std::string why;
  const char* stop = disallowed_byte(from, end_, eof_, why);
  if (!why.empty()) fail_at(stop, why);
  checked_to_ = discarded_ + static_cast<uint64_t>(stop - base_);
}

void Scanner::check_references(const char* b, const char* e) const {
  for (const char* q = b; (q = static_cast<const char*>(
                               std::memchr(q, '&', static_cast<size_t>(e - q)))) != nullptr;) {
    const char* limit = std::min(e, q + 40);
    const char* semi =
        static_cast<const char*>(std::memchr(q, ';', static_cast<size_t>(limit - q)));
    if (!semi) fail_at(q, "malformed entity or character reference");
    std::string_view ref(q + 1, static_cast<size_t>(semi - q - 1));
    if (!ref.empty() && ref[0] == '#') {
      uint32_t cp;
      if (std::string why = char_reference(ref, cp); !why.empty()) fail_at(q, why);
    } else if (!is_predefined_entity(ref)) {
      fail_at(q, fmt::format("undefined entity '&{};' (entities are not read)", quoted(ref)));
    }
    q = semi + 1;
  }
}

// Attribute names unique, and every prefix declared on the element or an ancestor.
void Scanner::check_names(const char* element_b, const char* element_local,
                          bool prefixed_attributes) {
  const size_t depth = stack_starts_.size() + 1;
  if (prefixed_attributes) {
    for (size_t i = 0; i < attrs_.size(); ++i) {
      const RawAttr& a = attrs_[i];
      const std::string_view name(a.name_b, static_cast<size_t>(a.name_e - a.name_b));
      if (name.substr(0, 6) != "xmlns:") continue;
      const std::string_view prefix = name.substr(6);
      check_declaration(a.name_b, prefix, attr_value(i));
      namespaces_.push_back({std::string(prefix), depth});
    }
  }
  const size_t n = attrs_.size();
  if (n > 1) {
    std::string_view twice;  // the second of two of one name
    if (n <= 16) {
      for (size_t i = 1; i < n && twice.empty(); ++i) {
        const std::string_view name = attr_name(i);
        for (size_t j = 0; j < i; ++j)
          // Names of workbook parts mostly differ in their first byte (r, s, t).
          if (*attrs_[j].name_b == name[0] && attr_name(j) == name) {
            twice = name;
            break;
          }
      }
    } else {
      name_scratch_.clear();
      for (size_t i = 0; i < n; ++i) name_scratch_.push_back(attr_name(i));
      std::sort(name_scratch_.begin(), name_scratch_.end());
      auto dup = std::adjacent_find(name_scratch_.begin(), name_scratch_.end());
      if (dup != name_scratch_.end()) twice = dup->data() > dup[1].data() ? *dup : dup[1];
    }
    if (!twice.empty())
      fail_at(twice.data(), fmt::format("attribute '{}' appears twice", quoted(twice)));
  }
  if (!prefixed_attributes && element_local == element_b) return;
  if (element_local != element_b) {
    const std::string_view prefix(element_b, static_cast<size_t>(element_local - 1 - element_b));
    if (!declares_prefix(prefix))
      fail_at(element_b, fmt::format("namespace prefix '{}' is not declared", quoted(prefix)));
  }
  for (const auto& a : attrs_) {
    const std::string_view name(a.name_b, static_cast<size_t>(a.name_e - a.name_b));
    const size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view prefix = name.substr(0, colon);
    if (prefix == "xmlns") continue;
    if (!declares_prefix(prefix))
      fail_at(a.name_b, fmt::format("namespace prefix '{}' is not declared", quoted(prefix)));
  }
}

// What namespaces forbid of a prefix's declaration: the prefix xmlns, the prefix xml bound
// elsewhere than its own name, another prefix bound to either reserved name, an empty name.
void Scanner::check_declaration(const char* at, std::string_view prefix,
                                std::string_view uri) const {
  constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";
  constexpr std::string_view kXmlns = "http://www.w3.org/2000/xmlns/";
  const char* why = nullptr;
  if (prefix == "xmlns")
    why = "the prefix 'xmlns' may not be declared";
  else if ((prefix == "xml") != (uri == kXml))
    why = "the prefix 'xml' is bound to its own namespace name only";
  else if (uri == kXmlns)
    why = "no prefix may be bound to the namespace name of xmlns";
  else if (uri.empty())
    fail_at(at, fmt::format("namespace prefix '{}' declared with an empty name", quoted(prefix)));
  if (why) fail_at(at, why);
}

std::string_view Scanner::attr_local_name(size_t i) const {
  std::string_view n = attr_name(i);
  size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

size_t Scanner::find_attr(std::string_view local, bool prefixed) const {
  for (size_t i = 0; i < attrs_.size(); ++i) {
    std::string_view n = attr_name(i);
    size_t colon = n.find(':');
    if (colon == std::string_view::npos) {
      if (!prefixed && n == local) return i;
    } else if (n.substr(colon + 1) == local && n.substr(0, colon) != "xmlns") {
      return i;
    }
  }
  return npos;
}

std::string_view Scanner::attr_value(size_t i) {
  const auto& a = attrs_[i];
  bool plain = true;
  for (const char* p = a.value_b; p < a.value_e; ++p) {
    if (kAttrSpecial[static_cast<unsigned char>(*p)]) {
      plain = false;
      break;
    }
  }
  if (plain) return {a.value_b, static_cast<size_t>(a.value_e - a.value_b)};
  if (attr_scratch_.size() <= i) attr_scratch_.resize(i + 1);
  std::string& s = attr_scratch_[i];
  s.clear();
  decode(a.value_b, a.value_e, s, true);
  return s;
}

std::string_view Scanner::attr(std::string_view local, std::string_view fallback) {
  size_t i = find_attr(local);
  return i == npos ? fallback : attr_value(i);
}

void Scanner::append_text(std::string& out) const {
  if (!text_cdata_) {
    decode(text_b_, text_e_, out, false);
    return;
  }
  // CDATA: no references, but line ends are still normalised.
  const char* p = text_b_;
  while (p < text_e_) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', text_e_ - p));
    if (!cr) {
      out.append(p, static_cast<size_t>(text_e_ - p));
      return;
    }
    out.append(p, static_cast<size_t>(cr - p));
    out += '\n';
    p = cr + 1;
    if (p < text_e_ && *p == '\n') ++p;
  }
}

void Scanner::decode(const char* b, const char* e, std::string& out, bool attribute) const {
  const auto& special = attribute ? kAttrSpecial : kTextSpecial;
  const char* p = b;
  while (p < e) {
    const char* q = p;
    while (q < e && !special[static_cast<unsigned char>(*q)]) ++q;
    out.append(p, static_cast<size_t>(q - p));
    if (q == e) return;
    char c = *q;
    if (c == '&') {
      const char* limit = std::min(e, q + 40);
      const char* semi = static_cast<const char*>(std::memchr(q, ';', limit - q));
      if (!semi) fail("malformed entity or character reference");
      std::string_view ref(q + 1, static_cast<size_t>(semi - q - 1));
      if (!ref.empty() && ref[0] == '#') {
        uint32_t cp;
        if (std::string why = char_reference(ref, cp); !why.empty()) fail_at(q, why);
        text::append_utf8(out, cp);
      } else if (ref == "lt") {
        out += '<';
      } else if (ref == "gt") {
        out += '>';
      } else if (ref == "amp") {
        out += '&';
      } else if (ref == "quot") {
        out += '"';
      } else if (ref == "apos") {
        out += '\'';
      } else {
        fail(fmt::format("undefined entity '&{};' (entities are not read)", quoted(ref)));
      }
      p = semi + 1;
    } else if (c == '\r') {
      out += attribute ? ' ' : '\n';
      p = q + 1;
      if (p < e && *p == '\n') ++p;
    } else {
      out += ' ';
      p = q + 1;
    }
  }
}

// Moves the NUL sentinel of a part scanned in place one window further.
void Scanner::open_window() {
  *end_ = window_byte_;
  end_ += std::min(chunk_, static_cast<size_t>(in_place_end_ - end_));
  window_byte_ = *end_;
  *end_ = '\0';
  if (end_ == in_place_end_) eof_ = true;
}

bool Scanner::fill_more() {
  if (eof_) return false;
  if (in_place_end_) {
    open_window();
    if (checking_) check_characters();
    return true;
  }
  char* base = base_;
  size_t live = static_cast<size_t>(end_ - pos_);
  if (pos_ > base) {
    std::memmove(base, pos_, live);
    discarded_ += static_cast<uint64_t>(pos_ - base);
    pos_ = base;
    end_ = base + live;
  } else if (live == cap_) {
    size_t grown = cap_ * 2;
    auto bigger = std::unique_ptr<char[]>(new char[grown + 1]);
    std::memcpy(bigger.get(), base, live);
    buf_ = std::move(bigger);
    cap_ = grown;
    base_ = pos_ = buf_.get();
    end_ = pos_ + live;
  }
  size_t n;
  try {
    n = source_->read(end_, cap_ - live);
  } catch (const XmlError& e) {
    if (!transcoder_) throw;
    fail(e.what());  // the re-encoding's fault, with the part's name and where it stopped
  }
  end_ += n;
  *end_ = '\0';
  if (n == 0) eof_ = true;
  if (checking_) check_characters();
  return n > 0;
}

void Scanner::switch_encoding(int encoding, const char* keep_from) {
  if (in_place_end_) {
    *end_ = window_byte_;
    end_ = in_place_end_;
    in_place_end_ = nullptr;
  }
  std::string prefix(keep_from, static_cast<const char*>(end_));
  if (base_ != buf_.get()) {
    // Scanning a part in place: from here on, the re-encoded bytes go to our own buffer.
    discarded_ += static_cast<uint64_t>(keep_from - base_);
    base_ = buf_.get();
    keep_from = base_;
  }
  end_ = const_cast<char*>(keep_from);
  pos_ = end_;
  *end_ = '\0';
  transcoder_ = std::make_unique<Transcoder>(*source_, encoding, std::move(prefix));
  source_ = transcoder_.get();
  eof_ = false;
}

void Scanner::start_document() {
  started_ = true;
  while (end_ - pos_ < 6 && fill_more()) {
  }
  auto at = [&](size_t i) { return static_cast<unsigned char>(pos_[i]); };
  size_t n = static_cast<size_t>(end_ - pos_);
  if (n >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    pos_ += 3;
  } else if (n >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    switch_encoding(kUtf16Le, pos_ + 2);
  } else if (n >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    switch_encoding(kUtf16Be, pos_ + 2);
  } else if (n >= 4 && at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) {
    switch_encoding(kUtf16Le, pos_);
  } else if (n >= 4 && at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') {
    switch_encoding(kUtf16Be, pos_);
  }
  prolog_start_ = offset();
  // Until an XML declaration has named the encoding, the bytes are not known to be UTF-8.
  if (transcoder_ || end_ - pos_ < 5 || std::memcmp(pos_, "<?xml", 5) != 0) start_checking();
}

Event Scanner::at_end() {
  if (may_end_open_ && stack_starts_.size() == resumed_depth_) {
    name_b_ = local_b_ = name_e_ = nullptr;
    event_depth_ = 0;
    return Event::Eof;
  }
  if (!stack_starts_.empty()) {
    fail(fmt::format("unexpected end of document: element <{}> is not closed", quoted(top_name())));
  }
  if (!seen_root_) fail("no root element");
  name_b_ = local_b_ = name_e_ = nullptr;
  event_depth_ = 0;
  return Event::Eof;
}

Event Scanner::next() {
  if (!started_) start_document();
  if (pending_end_) {
    pending_end_ = false;
    event_depth_ = stack_starts_.size();
    self_closing_ = true;
    pop_name();
    return Event::End;
  }
  for (;;) {
    if (pos_ == end_ && !fill_more()) return at_end();
    if (*pos_ != '<') {
      bool amp = false;
      char* lt = const_cast<char*>(find_text_end(pos_, end_, amp));
      char* cut = lt;
      if (!lt) {
        if (!eof_ && (pos_ > base_ || static_cast<size_t>(end_ - pos_) < cap_)) {
          fill_more();
          continue;
        }
        // The buffer holds nothing but text: hand out a piece, holding back a reference or
        // a carriage return that the next chunk may complete.
        cut = end_;
        if (!eof_) {
          for (char* q = end_ - 1; q >= pos_ && q >= end_ - 40; --q) {
            if (*q == ';') break;
            if (*q == '&') {
              cut = q;
              break;
            }
          }
          if (cut == end_ && end_[-1] == '\r') cut = end_ - 1;
          // And a "]]" that the next chunk may make "]]>".
          while (cut > pos_ && end_ - cut < 2 && cut[-1] == ']') --cut;
          // Nor a character whose bytes are not all read (and so not yet checked).
          if (checking_) cut = std::min(cut, base_ + (checked_to_ - discarded_));
        }
      }
      if (stack_starts_.empty()) {
        for (const char* q = pos_; q < cut; ++q)
          if (!is_space(*q)) {
            pos_ = const_cast<char*>(q);
            fail(root_closed_ ? "junk after the document element" : "text before the root element");
          }
        pos_ = cut;
        continue;
      }
      if (const char* close = find_cdata_close(pos_, cut)) fail_at(close, "']]>' in text");
      text_b_ = pos_;
      text_e_ = cut;
      text_cdata_ = false;
      pos_ = cut;
      if (amp) check_references(text_b_, text_e_);
      return Event::Text;
    }
    Step step = markup();
    if (step == Step::Event) return current_;
    if (step == Step::NeedMore) {
      if (!fill_more()) fail("unexpected end of document inside markup");
    }
  }
}

Scanner::Step Scanner::markup() {
  const char* p = pos_ + 1;
  if (p >= end_) return Step::NeedMore;
  switch (*p) {
    case '/':
      return end_tag(p + 1);
    case '?':
      return processing_instruction(p + 1);
    case '!': {
      size_t avail = static_cast<size_t>(end_ - p);
      std::string_view head(p, std::min<size_t>(avail, 9));
      if (avail < 9 && !eof_) return Step::NeedMore;
      if (head.substr(0, 3) == "!--") {
        // A comment holds no "--": the first one must close it.
        const char* close = find_seq(p + 3, end_, "--");
        if (!close || close + 2 == end_) return Step::NeedMore;
        if (close[2] != '>') fail_at(close, "'--' inside a comment");
        pos_ = const_cast<char*>(close + 3);
        return Step::Skip;
      }
      if (head.substr(0, 8) == "![CDATA[") {
        if (stack_starts_.empty()) fail("CDATA section outside the root element");
        const char* close = find_seq(p + 8, end_, "]]>");
        if (!close) return Step::NeedMore;
        text_b_ = p + 8;
        text_e_ = close;
        text_cdata_ = true;
        pos_ = const_cast<char*>(close + 3);
        current_ = Event::Text;
        return Step::Event;
      }
      if (head.substr(0, 8) == "!DOCTYPE")
        fail("document type declarations are refused (no DTD or entity is read)");
      fail("malformed markup after '<!'");
    }
    default:
      return start_tag(p);
  }
}

// The buffer always ends in a NUL sentinel (NUL cannot occur in XML), so these loops need no
// bounds test: reaching end_ means the token continues in the next chunk.
Scanner::Step Scanner::start_tag(const char* p) {
  if (root_closed_) fail("junk after the document element");
  const char* nb = p;
  const char* local;
  int colons;
  bool bad;
  if (!scan_name(p, end_, local, colons, bad)) return Step::NeedMore;
  if (p == nb && !bad) fail("malformed start tag");
  if (bad || !is_qname(nb, local, p, colons)) bad_name(nb, "element");
  const char* ne = p;
  attrs_.clear();
  bool self = false;
  bool prefixed_attributes = false;
  for (;;) {
    const char* before = p;
    while (is_space(*p)) ++p;
    const char c = *p;
    if (c == '>') {
      ++p;
      break;
    }
    if (c == '/') {
      if (p[1] == '>') {
        p += 2;
        self = true;
        break;
      }
      if (p + 1 >= end_) return Step::NeedMore;
      fail("malformed start tag");
    }
    if (p == end_) return Step::NeedMore;
    if (p == before) fail("malformed start tag: white space expected before an attribute");
    const char* anb = p;
    const char* alocal;
    if (!scan_name(p, end_, alocal, colons, bad)) return Step::NeedMore;
    if (p == anb && !bad) fail("malformed attribute");
    if (bad || !is_qname(anb, alocal, p, colons)) bad_name(anb, "attribute");
    prefixed_attributes |= colons > 0;
    const char* ane = p;
    while (is_space(*p)) ++p;
    if (*p != '=') {
      if (p == end_) return Step::NeedMore;
      fail("malformed attribute: '=' expected");
    }
    ++p;
    while (is_space(*p)) ++p;
    const char quote = *p;
    if (quote != '"' && quote != '\'') {
      if (p == end_) return Step::NeedMore;
      fail("malformed attribute: value must be quoted");
    }
    ++p;
    const char* vb = p;
    const char* ve = p;
    bool references = false;
    for (;;) {
      while (!kValueStop[static_cast<unsigned char>(*ve)]) ++ve;
      const char stop = *ve;
      if (stop == quote) break;
      if (ve == end_) return Step::NeedMore;
      if (stop == '<') fail_at(ve, "'<' in an attribute value");
      references |= stop == '&';
      ++ve;
    }
    if (references) check_references(vb, ve);
    p = ve + 1;
    if (attrs_.size() >= kMaxAttributes)
      fail(fmt::format("more than {} attributes on one element", kMaxAttributes));
    attrs_.push_back(RawAttr{anb, ane, vb, ve});
  }
  if (stack_starts_.size() >= kMaxDepth)
    fail(fmt::format("elements nested deeper than {} levels", kMaxDepth));
  bool check = prefixed_attributes || local != nb || attrs_.size() > 4;
  // A few attributes whose names begin with different bytes cannot repeat: the usual cell.
  for (size_t i = 1; !check && i < attrs_.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (*attrs_[i].name_b == *attrs_[j].name_b) check = true;
  if (check) check_names(nb, local, prefixed_attributes);
  push_name(nb, static_cast<size_t>(ne - nb));
  seen_root_ = true;
  name_b_ = nb;
  local_b_ = local;
  name_e_ = ne;
  event_depth_ = stack_starts_.size();
  self_closing_ = self;
  pending_end_ = self;
  pos_ = const_cast<char*>(p);
  current_ = Event::Start;
  return Step::Event;
}

Scanner::Step Scanner::end_tag(const char* p) {
  const char* nb = p;
  const char* local = p;
  for (char c; !kNameEnd[static_cast<unsigned char>(c = *p)]; ++p)
    if (c == ':') local = p + 1;
  const char* ne = p;
  while (is_space(*p)) ++p;
  if (*p != '>') {
    if (p == end_) return Step::NeedMore;
    fail("malformed end tag");
  }
  const size_t len = static_cast<size_t>(ne - nb);
  if (len == 0) fail("malformed end tag");
  std::string_view closing(nb, len);
  if (stack_starts_.empty()) fail(fmt::format("unexpected end tag </{}>", quoted(closing)));
  std::string_view open = top_name();
  bool same = open.size() == len;
  for (size_t i = 0; same && i < len; ++i) same = open[i] == nb[i];
  if (!same)
    fail(fmt::format("mismatched end tag </{}>, expected </{}>", quoted(closing), quoted(open)));
  name_b_ = nb;
  local_b_ = local;
  name_e_ = ne;
  event_depth_ = stack_starts_.size();
  self_closing_ = false;
  pop_name();
  pos_ = const_cast<char*>(p + 1);
  current_ = Event::End;
  return Step::Event;
}

void Scanner::push_name(const char* b, size_t n) {
  if (stack_len_ + n > stack_cap_) {
    size_t grown = std::max(stack_cap_ * 2, stack_len_ + n + 64);
    auto bigger = std::unique_ptr<char[]>(new char[grown]);
    if (stack_len_) std::memcpy(bigger.get(), stack_chars_.get(), stack_len_);
    stack_chars_ = std::move(bigger);
    stack_cap_ = grown;
  }
  stack_starts_.push_back(static_cast<uint32_t>(stack_len_));
  std::memcpy(stack_chars_.get() + stack_len_, b, n);
  stack_len_ += n;
}

void Scanner::pop_name() {
  stack_len_ = stack_starts_.back();
  stack_starts_.pop_back();
  while (!namespaces_.empty() && namespaces_.back().depth > stack_starts_.size())
    namespaces_.pop_back();
  if (stack_starts_.empty()) root_closed_ = true;
}

std::string_view Scanner::top_name() const {
  return {stack_chars_.get() + stack_starts_.back(), stack_len_ - stack_starts_.back()};
}

Scanner::Step Scanner::processing_instruction(const char* p) {
  const char* close = find_seq(p, end_, "?>");
  if (!close) return Step::NeedMore;
  std::string_view body(p, static_cast<size_t>(close - p));
  bool at_start = !seen_root_ && offset() == prolog_start_ && !declaration_seen_;
  size_t target_end = 0;
  while (target_end < body.size() && !is_space(body[target_end])) ++target_end;
  std::string_view target = body.substr(0, target_end);
  if (target.empty()) fail("processing instruction without a target");
  if (iequals(target, "xml")) {
    if (!at_start || target != "xml") fail("XML declaration not at the start of the document");
    declaration_seen_ = true;
    if (!checking_) {
      for (char c : body)
        if ((c < 0x20 && !is_space(c)) || static_cast<unsigned char>(c) >= 0x7F)
          fail("malformed XML declaration");
    }
    pos_ = const_cast<char*>(close + 2);
    xml_declaration(body.substr(target_end));
    if (!checking_) start_checking();
    return Step::Skip;
  }
  if (!checking_) start_checking();
  // The target is a name without a colon (namespaces keep colons out of it).
  if (!is_ncname(target))
    fail_at(target.data(),
            fmt::format("invalid processing instruction target '{}'", quoted(target)));
  pos_ = const_cast<char*>(close + 2);
  return Step::Skip;
}

// XMLDecl: S 'version' Eq VersionNum, then (S 'encoding' Eq EncName)?, then
// (S 'standalone' Eq ('yes' | 'no'))?, then S?; each value quoted with ' or ".
void Scanner::xml_declaration(std::string_view body) {
  size_t at = 0;
  auto fault = [&](size_t where, std::string_view what) {
    fail_at(body.data() + std::min(where, body.size()), what);
  };
  // One pseudo-attribute, after the white space that must precede it: its value, or nothing
  // when the next word is not `name`.
  auto pseudo = [&](std::string_view name, std::string_view& value) {
    size_t p = at;
    while (p < body.size() && is_space(body[p])) ++p;
    if (body.compare(p, name.size(), name) != 0) return false;
    if (p == at)
      fault(p, fmt::format("malformed XML declaration: white space expected before '{}'", name));
    p += name.size();
    while (p < body.size() && is_space(body[p])) ++p;
    if (p == body.size() || body[p] != '=') fault(p, "malformed XML declaration: '=' expected");
    ++p;
    while (p < body.size() && is_space(body[p])) ++p;
    if (p == body.size() || (body[p] != '"' && body[p] != '\''))
      fault(p, "malformed XML declaration: value must be quoted");
    const size_t close = body.find(body[p], p + 1);
    if (close == std::string_view::npos) fault(p, "malformed XML declaration: value not closed");
    value = body.substr(p + 1, close - p - 1);
    at = close + 1;
    return true;
  };
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };

  std::string_view version, name, standalone;
  if (!pseudo("version", version)) fault(at, "XML declaration without a version");
  bool version_ok = version.size() > 2 && version[0] == '1' && version[1] == '.';
  for (size_t i = 2; version_ok && i < version.size(); ++i) version_ok = digit(version[i]);
  if (!version_ok)
    fault(static_cast<size_t>(version.data() - body.data()),
          fmt::format("malformed XML declaration: version '{}' is not 1.x", quoted(version)));
  const bool has_encoding = pseudo("encoding", name);
  if (has_encoding) {
    bool ok = !name.empty() && alpha(name[0]);
    for (char c : name) ok = ok && (alpha(c) || digit(c) || c == '.' || c == '_' || c == '-');
    if (!ok)
      fault(static_cast<size_t>(name.data() - body.data()),
            fmt::format("malformed XML declaration: encoding name '{}'", quoted(name)));
  }
  if (pseudo("standalone", standalone) && standalone != "yes" && standalone != "no")
    fault(static_cast<size_t>(standalone.data() - body.data()),
          fmt::format("malformed XML declaration: standalone is '{}', not yes or no",
                      quoted(standalone)));
  while (at < body.size() && is_space(body[at])) ++at;
  if (at != body.size()) fault(at, "malformed XML declaration");
  if (!has_encoding) return;

  const std::string encoding(name);
  if (transcoder_) {
    // Already decoding UTF-16 from its byte order: the declared name only has to agree.
    if (encoding.size() >= 6 && iequals(std::string_view(encoding).substr(0, 6), "utf-16")) return;
    if (iequals(encoding, "ucs-2") || iequals(encoding, "unicode")) return;
    fail(fmt::format("encoding '{}' declared in a UTF-16 document", quoted(encoding)));
  }
  for (std::string_view utf8 : {"utf-8", "utf8", "us-ascii", "ascii"})
    if (iequals(encoding, utf8)) return;
  for (std::string_view latin :
       {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1"})
    if (iequals(encoding, latin)) return switch_encoding(kLatin1, pos_);
  for (std::string_view cp : {"windows-1252", "cp1252"})
    if (iequals(encoding, cp)) return switch_encoding(kCp1252, pos_);
  fail(fmt::format("unsupported encoding '{}'", quoted(encoding)));
}

void Scanner::resume_inside(const std::vector<std::string>& open, bool may_end_open,
                            const std::vector<std::string>& prefixes) {
  started_ = true;
  seen_root_ = true;
  declaration_seen_ = true;
  for (const auto& name : open) push_name(name.data(), name.size());
  for (const auto& prefix : prefixes) namespaces_.push_back({prefix, 1});
  start_checking();
  resumed_depth_ = open.size();
  may_end_open_ = may_end_open;
}

std::vector<std::string> Scanner::open_elements() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < stack_starts_.size(); ++i) {
    size_t end = i + 1 < stack_starts_.size() ? stack_starts_[i + 1] : stack_len_;
    out.emplace_back(stack_chars_.get() + stack_starts_[i], end - stack_starts_[i]);
  }
  return out;
}

std::vector<std::string> Scanner::declared_prefixes() const {
  std::vector<std::string> out;
  for (const auto& ns : namespaces_) out.push_back(ns.prefix);
  return out;
}

void Scanner::skip_element() {
  size_t d = event_depth_;
  for (;;) {
    Event e = next();
    if (e == Event::Eof) return;
    if (e == Event::End && event_depth_ == d) return;
  }
}

}  // namespace kalvo::xml
