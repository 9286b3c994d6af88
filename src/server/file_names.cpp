#include "server/file_names.hpp"

#include <utility>

#include "base/unicode.hpp"

namespace kalvo::server {
namespace {

// Linux's NAME_MAX.
constexpr size_t kMaxNameBytes = 255;

// The user's name made safe, or why nothing usable is left.
struct SafeName {
  std::string name;
  const char* problem = nullptr;
};

SafeName make_safe(std::string_view given) {
  SafeName out{std::string(given)};
  for (char& c : out.name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (out.name.empty()) {
    out.problem = "vazio";
  } else if (out.name.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
    out.problem = "só espaços";
  } else if (out.name == "." || out.name == "..") {
    out.problem = "nome reservado";
  } else if (out.name.size() > kMaxNameBytes) {
    out.problem = "mais de 255 bytes";
  } else if (text::make_valid_utf8(out.name) != out.name) {
    out.problem = "não é UTF-8";
  }
  return out;
}

}  // namespace

std::optional<std::string> sanitize_file_name(std::string_view name) {
  SafeName safe = make_safe(name);
  if (safe.problem) return std::nullopt;
  return std::move(safe.name);
}

std::string invalid_file_name_text(std::string_view name) {
  const char* problem = make_safe(name).problem;
  return "Nome de ficheiro inválido: \"" + std::string(name) + "\"" +
         (problem ? std::string(" (") + problem + ")" : std::string());
}

std::string attachment_disposition(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "attachment; filename*=UTF-8''";
  for (unsigned char c : name) {
    // attr-char of RFC 8187: ALPHA / DIGIT / "!#$&+-.^_`|~"
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum ||
        std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string size_limit_text(std::uint64_t bytes) {
  static constexpr std::pair<std::uint64_t, const char*> kUnits[] = {
      {1ull << 40, "TiB"}, {1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1ull << 10, "KiB"}};
  for (auto [unit, label] : kUnits) {
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + label;
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace kalvo::server
