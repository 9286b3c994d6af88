#include "updater/version.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/update_error.hpp"

namespace kalvo::updater {
namespace {

// A component fits in 32 bits: a real release never comes near that, and a number past it
// (999999999999999999.0.0) is a slip that would outrank every later release.
constexpr uint64_t kMaxComponent = 0xFFFFFFFF;

struct Parsed {
  std::array<uint64_t, 3> numbers{};
  std::vector<std::string_view> prerelease;  // dot-separated identifiers, empty for a release
};

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric identifier: "0" or digits not starting with 0.
bool is_number(std::string_view s) { return all_digits(s) && (s.size() == 1 || s[0] != '0'); }

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// MAJOR.MINOR.PATCH[-PRE][+BUILD] as semantic versioning writes it.
std::optional<Parsed> parse(std::string_view v) {
  if (v.empty() || v.size() > 128) return std::nullopt;
  if (size_t plus = v.find('+'); plus != std::string_view::npos) {
    for (auto id : split(v.substr(plus + 1), '.'))
      if (!is_identifier(id)) return std::nullopt;
    v = v.substr(0, plus);
  }
  Parsed p;
  if (size_t dash = v.find('-'); dash != std::string_view::npos) {
    p.prerelease = split(v.substr(dash + 1), '.');
    for (auto id : p.prerelease)
      if (!is_identifier(id) || (all_digits(id) && !is_number(id))) return std::nullopt;
    v = v.substr(0, dash);
  }
  auto parts = split(v, '.');
  if (parts.size() != 3) return std::nullopt;
  for (size_t i = 0; i < 3; ++i) {
    if (!is_number(parts[i]) || parts[i].size() > 10) return std::nullopt;
    p.numbers[i] = std::stoull(std::string(parts[i]));
    if (p.numbers[i] > kMaxComponent) return std::nullopt;
  }
  return p;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Parsed parse_or_throw(std::string_view v) {
  auto p = parse(v);
  if (!p) throw UpdateError("Versão inválida: '" + std::string(v) + "'");
  return *p;
}

}  // namespace

bool is_valid_version(std::string_view version) { return parse(version).has_value(); }

int compare_versions(std::string_view a, std::string_view b) {
  Parsed pa = parse_or_throw(a), pb = parse_or_throw(b);
  for (size_t i = 0; i < 3; ++i)
    if (pa.numbers[i] != pb.numbers[i]) return pa.numbers[i] < pb.numbers[i] ? -1 : 1;
  if (pa.prerelease.empty() != pb.prerelease.empty()) return pa.prerelease.empty() ? 1 : -1;
  size_t n = std::min(pa.prerelease.size(), pb.prerelease.size());
  for (size_t i = 0; i < n; ++i)
    if (int c = compare_identifiers(pa.prerelease[i], pb.prerelease[i]); c != 0) return c;
  if (pa.prerelease.size() == pb.prerelease.size()) return 0;
  return pa.prerelease.size() < pb.prerelease.size() ? -1 : 1;
}

}  // namespace kalvo::updater
