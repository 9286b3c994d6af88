#pragma once

#include <string>
#include <string_view>

namespace kalvo::text {

// Removes Unicode white space (the White_Space property) at both ends.
std::string_view trim(std::string_view s) noexcept;
bool is_blank(std::string_view s) noexcept;

// Full Unicode lower case. Invalid UTF-8 bytes are kept as they are.
std::string to_lower(std::string_view s);

// Text for matching a person's search: accents stripped and case folded after compatibility
// decomposition, so "Fundacoes" finds "Fundações" and "ﬁ" finds "fi". Invalid UTF-8 bytes
// are replaced by U+FFFD first.
std::string fold_for_search(std::string_view s);

// Decodes one code point at `pos`, advancing it; invalid bytes decode as U+FFFD, one byte each.
char32_t next_code_point(std::string_view s, size_t& pos) noexcept;

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string make_valid_utf8(std::string_view s);

// The Unicode Alphabetic property (letters, letter numbers, Other_Alphabetic marks); the
// number categories N*.
bool is_alphabetic(char32_t cp) noexcept;
bool is_numeric(char32_t cp) noexcept;
bool is_white_space(char32_t cp) noexcept;

// Number of code points (invalid bytes count one each).
size_t code_point_count(std::string_view s) noexcept;

}  // namespace kalvo::text
