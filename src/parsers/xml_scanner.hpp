#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo::xml {

// A part that is not well-formed XML (or that uses what we refuse: DTDs, unknown encodings).
class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes of one part, pulled in chunks. read() returns 0 at the end and throws on faults.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t read(char* dst, size_t capacity) = 0;
  // A source that holds all its bytes in memory, followed by a writable NUL byte, may hand
  // them over: the scanner then reads them in place, and read() returns 0 from then on.
  virtual char* take_all(size_t& size) {
    size = 0;
    return nullptr;
  }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  size_t read(char* dst, size_t capacity) override;

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

enum class Event : uint8_t { Start, End, Text, Eof };

// Deeper nesting, or more attributes on one element, than any workbook part uses is refused:
// a hostile part could otherwise make the element stack or the attribute list as large as the
// part itself, several times over.
inline constexpr size_t kMaxDepth = 256;
inline constexpr size_t kMaxAttributes = 1024;

class PlainCursor;

// A streaming, non-validating XML tokenizer for the parts of a workbook package. It checks
// well-formedness (tag nesting, one root, markup syntax, entity and character references,
// UTF-8 and the characters XML allows, unique attributes, declared namespace prefixes),
// decodes the five predefined entities and character references, and refuses document type
// declarations, so no entity is ever expanded or fetched. Namespaces are checked but not
// resolved: callers match local names, which is what lets transitional and Strict documents
// read alike.
//
// Views returned by the accessors stay valid until the next call to next().
class Scanner {
 public:
  Scanner(ByteSource& source, std::string_view part_name, size_t chunk_size = 128 * 1024);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  Event next();

  // Start and End: the element's qualified and local name, and its depth (root = 1).
  std::string_view name() const { return {name_b_, static_cast<size_t>(name_e_ - name_b_)}; }
  std::string_view local_name() const {
    return {local_b_, static_cast<size_t>(name_e_ - local_b_)};
  }
  size_t depth() const { return event_depth_; }
  // Elements open now (before the first next(): those a piece resumes inside).
  size_t open_depth() const { return stack_starts_.size(); }
  bool self_closing() const { return self_closing_; }

  // Start: attributes in document order.
  size_t attr_count() const { return attrs_.size(); }
  std::string_view attr_name(size_t i) const {
    return {attrs_[i].name_b, static_cast<size_t>(attrs_[i].name_e - attrs_[i].name_b)};
  }
  std::string_view attr_local_name(size_t i) const;
  // The value with references decoded and white space normalised as XML requires.
  std::string_view attr_value(size_t i);
  // Index of the first attribute with that local name (prefixed or not), or npos. With
  // `prefixed`, only attributes that carry a namespace prefix count.
  size_t find_attr(std::string_view local, bool prefixed = false) const;
  // Decoded value of the attribute of that local name, or `fallback` when absent.
  std::string_view attr(std::string_view local, std::string_view fallback = {});

  // Text: appends this piece of character data, decoded, to `out`. One run of text between
  // tags may arrive as several pieces.
  void append_text(std::string& out) const;
  std::string_view raw_text() const { return {text_b_, static_cast<size_t>(text_e_ - text_b_)}; }

  // Skips to the End of the element whose Start was just returned.
  void skip_element();

  // For a reader's own match of the plainest markup, byte by byte over bytes already
  // checked, at a fraction of what its events cost (parsers/xml_plain_cursor.hpp): `step`
  // reads from a PlainCursor at the scanner's position and says whether to take what it read.
  // Taken, the scanner moves past it as its events would have; declined, or found not whole
  // (an element left open, a tag not ended, bytes past those checked so far), nothing moves
  // and the events read it. Never while an End is pending.
  template <typename Read>
  bool take_plain(Read&& step);
  // The qualified name of the innermost open element (there must be one).
  std::string_view open_name() const { return top_name(); }

  // For a piece of a document cut at element boundaries: continues inside the elements
  // `open` (outermost first) instead of at the start of a document. With `may_end_open`, the
  // piece may end with exactly those elements still open. Call before the first next().
  // `prefixes` are the namespace prefixes declared on those elements.
  void resume_inside(const std::vector<std::string>& open, bool may_end_open,
                     const std::vector<std::string>& prefixes = {});
  // Names of the elements open now, outermost first.
  std::vector<std::string> open_elements() const;
  // Namespace prefixes declared on the elements open now.
  std::vector<std::string> declared_prefixes() const;
  // Whether the part is being re-encoded from UTF-16 or a single-byte code page.
  bool transcoding() const { return transcoder_ != nullptr; }

  [[noreturn]] void fail(std::string_view what) const;
  uint64_t offset() const;
  // Room of the read buffer; a part scanned in place has none of its own in use.
  size_t buffer_capacity() const { return cap_; }
  const std::string& part_name() const { return part_; }

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  enum class Step : uint8_t { Event, Skip, NeedMore };
  struct RawAttr {
    const char* name_b;
    const char* name_e;
    const char* value_b;
    const char* value_e;
  };

  bool fill_more();
  void open_window();
  // Whether a namespace prefix is declared where the scanner stands ("xml" always is).
  bool declares_prefix(std::string_view prefix) const;
  friend class PlainCursor;
  const char* plain_limit() const;
  [[noreturn]] void fail_at(const char* at, std::string_view what) const;
  [[noreturn]] void bad_name(const char* at, std::string_view what) const;
  void start_checking();
  void check_characters();
  void check_references(const char* b, const char* e) const;
  void check_names(const char* element_b, const char* element_local, bool prefixed_attributes);
  void check_declaration(const char* at, std::string_view prefix, std::string_view uri) const;
  void start_document();
  Step markup();
  Step start_tag(const char* p);
  Step end_tag(const char* p);
  Step processing_instruction(const char* p);
  void xml_declaration(std::string_view body);
  void switch_encoding(int encoding, const char* keep_from);
  Event at_end();
  void decode(const char* b, const char* e, std::string& out, bool attribute) const;

  ByteSource* source_;
  std::unique_ptr<ByteSource> transcoder_;
  std::string part_;
  size_t chunk_;
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  char* base_ = nullptr;  // start of the bytes being scanned: buf_, or a part held in memory
  char* pos_ = nullptr;
  char* end_ = nullptr;
  uint64_t discarded_ = 0;
  char* in_place_end_ = nullptr;  // the end of a part scanned in place, beyond the window
  char window_byte_ = '\0';       // the byte under the window's sentinel
  bool eof_ = false;
  bool started_ = false;
  bool seen_root_ = false;
  bool root_closed_ = false;
  bool pending_end_ = false;
  bool declaration_seen_ = false;
  bool may_end_open_ = false;
  size_t resumed_depth_ = 0;
  uint64_t prolog_start_ = 0;  // where the XML declaration may stand: after a byte order mark
  bool checking_ = false;      // bytes are checked once the declaration fixed the encoding
  uint64_t checked_to_ = 0;    // offset up to which the bytes are known to be allowed
  Event current_ = Event::Eof;

  void push_name(const char* b, size_t n);
  void pop_name();
  std::string_view top_name() const;
  std::unique_ptr<char[]> stack_chars_;
  size_t stack_len_ = 0;
  size_t stack_cap_ = 0;
  std::vector<uint32_t> stack_starts_;

  const char* name_b_ = nullptr;
  const char* local_b_ = nullptr;
  const char* name_e_ = nullptr;
  size_t event_depth_ = 0;
  bool self_closing_ = false;
  std::vector<RawAttr> attrs_;
  struct Namespace {
    std::string prefix;
    size_t depth;  // of the element that declares it
  };
  std::vector<Namespace> namespaces_;
  std::vector<std::string_view> name_scratch_;
  std::vector<std::string> attr_scratch_;
  const char* text_b_ = nullptr;
  const char* text_e_ = nullptr;
  bool text_cdata_ = false;
};

}  // namespace kalvo::xml
