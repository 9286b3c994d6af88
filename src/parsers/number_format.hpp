#pragma once

#include <cstdint>
#include <string_view>

namespace kalvo::xlsx {

// The built-in number formats that show a date, a time or a duration: 14-22 and 45-47, and
// the East Asian locale ones 27-36 and 50-58.
bool is_builtin_date_format(uint32_t id);

// Whether a custom format code shows a date, time or duration: a d, m, y, h or s token outside
// quoted text, escapes, fill and padding characters and bracketed sections (colours,
// conditions, locales), or an elapsed-time section such as [h] or [mm].
bool is_date_format_code(std::string_view code);

}  // namespace kalvo::xlsx
