#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/text_hash.hpp"

namespace kalvo::server {

// How far the calls the page follows have come: a POST /api/invoke that names an id in its
// X-Progress-Id header is followed here from its start to its answer, and
// GET /api/progress?id=ID reads it. Only the calls under way are kept.
class ProgressBoard {
 public:
  // An id the page may give: 1 to 64 letters, digits and '-'; anything else is not followed.
  static bool valid_id(std::string_view id) noexcept;

  void start(const std::string& id);
  void set(const std::string& id, double fraction);
  void forget(const std::string& id);
  // The call's last fraction; nullopt while it has said none, or when no such call is under way.
  std::optional<double> get(std::string_view id) const;

 private:
  mutable std::mutex mutex_;  // guards the map only, never held while a call works
  std::unordered_map<std::string, std::optional<double>, TextHash, std::equal_to<>> fractions_;
};

}  // namespace kalvo::server
