#pragma once

// A reader's own path over the plainest markup of a part (Scanner::take_plain): the cursor
// matches it byte by byte over bytes the scanner has checked, and keeps what the events would
// hold it to (elements closed in order, attributes named once with declared prefixes, nothing
// left to decode), so that whatever it gives the scanner to take is what the events would
// have read. Its tests are stricter than XML's: whatever fails one is left to the events,
// which decide as they always do.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "parsers/xml_scanner.hpp"

// The steps run for most elements of a sheet, several to an element: in line with the reader.
#if defined(__GNUC__)
#define KALVO_PLAIN_INLINE [[gnu::always_inline]] inline
#else
#define KALVO_PLAIN_INLINE inline
#endif

namespace kalvo::xml {

namespace plain {

constexpr bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

inline const char* skip_space(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <int kind>  // 0: letters and digits, 1: letters, 2: plain in a value, 3: plain in text
constexpr std::array<bool, 256> make_bytes() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool plain = c >= 0x20 && c != '<' && c != '&';  // NUL, controls, markup, references
    t[static_cast<size_t>(c)] = kind == 0   ? letter || (c >= '0' && c <= '9')
                                : kind == 1 ? letter
                                : kind == 2 ? plain && c != '"' && c != '\''
                                            : (plain && c != ']') || c == '\t' || c == '\n';
  }
  return t;
}
inline constexpr auto kNameBytes = make_bytes<0>();
inline constexpr auto kLetters = make_bytes<1>();
inline constexpr auto kValueBytes = make_bytes<2>();
inline constexpr auto kTextBytes = make_bytes<3>();

inline bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace plain

// Each step returns false, and leaves the cursor where it was, when the markup there is not
// plain. A byte that is not markup at all stops every step: the NUL that follows the
// scanner's bytes, and what lies beyond those checked so far, is refused at the end.
class PlainCursor {
 public:
  // White space, then the start tag of `name` (a literal; no prefix) up to its attributes.
  KALVO_PLAIN_INLINE bool open(std::string_view name) {
    if (in_tag_ || depth_ == kMaxOpen || base_depth_ + depth_ >= kMaxDepth) return false;
    const char* p = plain::skip_space(p_);
    if (*p != '<') return false;
    ++p;
    for (const char c : name)
      if (*p++ != c) return false;
    if (!plain::is_space(*p) && *p != '>' && *p != '/') return false;
    open_[depth_++] = name;
    start_tag(p);
    return true;
  }
  // The end of the element the scanner has open and the start tag of a sibling of its name,
  // up to its attributes: the element stays open for the scanner, which is left as it was.
  // Not when the open element declares a namespace prefix, which ends with it.
  KALVO_PLAIN_INLINE bool next_sibling() {
    if (in_tag_ || depth_ != 0 || sibling_ || s_.stack_starts_.size() < 2) return false;
    if (!s_.namespaces_.empty() && s_.namespaces_.back().depth == s_.stack_starts_.size())
      return false;
    const std::string_view name = s_.top_name();
    const char* p = end_tag(plain::skip_space(p_), name);
    if (!p) return false;
    p = plain::skip_space(p);
    if (*p != '<') return false;
    ++p;
    for (const char c : name)
      if (*p++ != c) return false;
    if (!plain::is_space(*p) && *p != '>') return false;
    sibling_ = true;
    start_tag(p);
    return true;
  }
  // One attribute of the open tag: white space, a name of letters and digits with at most one
  // declared prefix (no namespace declaration), '=', and a quoted value holding nothing that
  // would be decoded or normalised. Each name once in a tag.
  KALVO_PLAIN_INLINE bool attribute(std::string_view& name, std::string_view& value) {
    if (!in_tag_ || !plain::is_space(*p_)) return false;
    const char* p = plain::skip_space(p_);
    const char* const b = p;
    const char* local = p;
    uint64_t letter = 0;
    if (plain::kLetters[static_cast<unsigned char>(*p)] && (p[1] == '=' || plain::is_space(p[1]))) {
      // Most attributes of a sheet are r, s and t: told apart by one bit each ('A' to 'Z' and
      // 'a' to 'z' differ in their low six bits).
      letter = uint64_t{1} << (static_cast<unsigned char>(*p) & 63u);
      if (letters_ & letter) return false;
      ++p;
    } else {
      if (plain::is_digit(*p)) return false;
      while (plain::kNameBytes[static_cast<unsigned char>(*p)]) ++p;
      if (*p == ':' && p > b) {
        local = ++p;
        if (plain::is_digit(*p)) return false;
        while (plain::kNameBytes[static_cast<unsigned char>(*p)]) ++p;
      }
      if (p == local) return false;
      const std::string_view n(b, static_cast<size_t>(p - b));
      if (local != b) {
        const std::string_view prefix(b, static_cast<size_t>(local - 1 - b));
        if (!plain::same(prefix, "xml") &&  // always declared, and on most texts
            (plain::same(prefix, "xmlns") || !s_.declares_prefix(prefix)))
          return false;
      } else if (plain::same(n, "xmlns")) {
        return false;  // declarations are the events' to read
      }
      if (n.size() == 1) {
        letter = uint64_t{1} << (static_cast<unsigned char>(*b) & 63u);
        if (letters_ & letter) return false;
      } else {
        if (named_ == kMaxNamed) return false;
        for (size_t i = 0; i < named_; ++i)
          if (plain::same(std::string_view(names_[i].b, names_[i].n), n)) return false;
      }
    }
    const char* const name_end = p;
    p = plain::skip_space(p);
    if (*p != '=') return false;
    p = plain::skip_space(p + 1);
    const char quote = *p;
    if (quote != '"' && quote != '\'') return false;
    const char* const v = ++p;
    while (plain::kValueBytes[static_cast<unsigned char>(*p)]) ++p;
    if (*p != quote) return false;
    name = std::string_view(b, static_cast<size_t>(name_end - b));
    value = std::string_view(v, static_cast<size_t>(p - v));
    if (letter)
      letters_ |= letter;
    else
      names_[named_++] = {b, name.size()};
    p_ = p + 1;
    return true;
  }
  // The end of the open tag, after white space: '>', or "/>" (`self_closing`), which closes
  // its element. A sibling's tag may not close.
  KALVO_PLAIN_INLINE bool tag_end(bool& self_closing) {
    if (!in_tag_) return false;
    const char* p = plain::skip_space(p_);
    if (*p == '>') {
      self_closing = false;
      p_ = p + 1;
    } else if (*p == '/' && p[1] == '>' && !sibling_) {
      self_closing = true;
      --depth_;
      p_ = p + 2;
    } else {
      return false;
    }
    in_tag_ = false;
    return true;
  }
  // Character data inside an element opened here, up to the next '<', when nothing in it
  // would be decoded or normalised (a reference, a carriage return) and it cannot hold "]]>".
  KALVO_PLAIN_INLINE bool text(std::string_view& out) {
    if (in_tag_ || depth_ == 0) return false;
    const char* p = p_;
    while (plain::kTextBytes[static_cast<unsigned char>(*p)]) ++p;
    if (*p != '<') return false;
    out = std::string_view(p_, static_cast<size_t>(p - p_));
    p_ = p;
    return true;
  }
  // White space, then the end tag of the innermost element opened here.
  KALVO_PLAIN_INLINE bool close() {
    if (in_tag_ || depth_ == 0) return false;
    const char* p = end_tag(plain::skip_space(p_), open_[depth_ - 1]);
    if (!p) return false;
    --depth_;
    p_ = p;
    return true;
  }

 private:
  friend class Scanner;
  static constexpr size_t kMaxOpen = 2;
  static constexpr size_t kMaxNamed = 16;

  PlainCursor(const Scanner& s, const char* at)
      : s_(s), p_(at), base_depth_(s.stack_starts_.size()) {}

  void start_tag(const char* p) {
    p_ = p;
    in_tag_ = true;
    letters_ = 0;
    named_ = 0;
  }
  // The end tag of `name` at `p`, compared a byte at a time so as not to read past a NUL.
  static const char* end_tag(const char* p, std::string_view name) {
    if (p[0] != '<' || p[1] != '/') return nullptr;
    p += 2;
    for (const char c : name)
      if (*p++ != c) return nullptr;
    p = plain::skip_space(p);
    return *p == '>' ? p + 1 : nullptr;
  }
  // Whole: every element opened here closed, every tag ended.
  bool whole() const { return depth_ == 0 && !in_tag_; }

  const Scanner& s_;
  const char* p_;
  const size_t base_depth_;
  std::string_view open_[kMaxOpen];
  size_t depth_ = 0;
  bool in_tag_ = false;
  bool sibling_ = false;
  uint64_t letters_ = 0;
  struct Named {
    const char* b;
    size_t n;
  };
  Named names_[kMaxNamed];  // the longer names of the open tag, the first named_ of them
  size_t named_ = 0;
};

// The bytes from the position on that are read and checked end here; null when there are
// none, or while an End is pending. They are followed, at the end or after it, by the
// buffer's NUL sentinel, which no step takes, so that the steps need no bound to stay inside.
inline const char* Scanner::plain_limit() const {
  if (pending_end_ || !checking_ || stack_starts_.empty()) return nullptr;
  const char* checked = base_ + (checked_to_ - discarded_);
  const char* stop = std::min<const char*>(end_, checked);
  return stop > pos_ ? stop : nullptr;
}

template <typename Read>
bool Scanner::take_plain(Read&& step) {
  const char* const limit = plain_limit();
  if (!limit) return false;
  PlainCursor cursor(*this, pos_);
  if (!step(cursor) || !cursor.whole() || cursor.p_ > limit) return false;
  pos_ += cursor.p_ - pos_;
  return true;
}

}  // namespace kalvo::xml
