#include "parsers/number_format.hpp"

#include "base/ascii.hpp"

namespace kalvo::xlsx {

namespace {

bool starts_with_ci(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (ascii_lower(s[at + i]) != ascii_lower(word[i])) return false;
  return true;
}

}  // namespace

bool is_builtin_date_format(uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

bool is_date_format_code(std::string_view code) {
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    switch (c) {
      case '"': {
        size_t close = code.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        i = close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is literal (escape, padding width, fill)
        break;
      case '[': {
        size_t close = code.find(']', i + 1);
        if (close == std::string_view::npos) return false;
        std::string_view inside = code.substr(i + 1, close - i - 1);
        // [h], [hh], [m], [mm], [s], [ss]: an elapsed-time duration.
        bool elapsed = !inside.empty();
        for (char k : inside) {
          char l = ascii_lower(k);
          if (l != 'h' && l != 'm' && l != 's') elapsed = false;
        }
        if (elapsed && inside.find_first_not_of(inside[0]) == std::string_view::npos) return true;
        i = close;
        break;
      }
      default: {
        if (starts_with_ci(code, i, "am/pm")) {
          i += 4;
          break;
        }
        if (starts_with_ci(code, i, "a/p")) {
          i += 2;
          break;
        }
        if (starts_with_ci(code, i, "general")) {
          i += 6;
          break;
        }
        char l = ascii_lower(c);
        if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
        break;
      }
    }
  }
  return false;
}

}  // namespace kalvo::xlsx
