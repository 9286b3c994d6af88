#pragma once

#include <string_view>

namespace kalvo::assets {

// The Content-Type a host sends for a file of the built interface, chosen by its extension
// (case-insensitive); "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path) noexcept;

}  // namespace kalvo::assets
