#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvo::server {

// The user's file name made safe to create inside a folder: slashes and NUL become '_'.
// nullopt when nothing usable is left: empty, only white space, ".", "..", not UTF-8, or
// longer than a file name may be.
std::optional<std::string> sanitize_file_name(std::string_view name);

// `Nome de ficheiro inválido: "NAME" (why)`, the name quoted so that white space shows.
std::string invalid_file_name_text(std::string_view name);

// `attachment; filename*=UTF-8''NAME` with NAME percent-encoded as RFC 8187 asks.
std::string attachment_disposition(std::string_view name);

// "1 GiB", "512 KiB", "1000 bytes": a size limit as the error text shows it.
std::string size_limit_text(std::uint64_t bytes);

}  // namespace kalvo::server
