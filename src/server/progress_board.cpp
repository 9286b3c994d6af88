#include "server/progress_board.hpp"

#include <algorithm>

namespace kalvo::server {

bool ProgressBoard::valid_id(std::string_view id) noexcept {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

void ProgressBoard::start(const std::string& id) {
  std::lock_guard lock(mutex_);
  fractions_.insert_or_assign(id, std::nullopt);
}

void ProgressBoard::set(const std::string& id, double fraction) {
  std::lock_guard lock(mutex_);
  auto it = fractions_.find(id);
  if (it != fractions_.end()) it->second = fraction;
}

void ProgressBoard::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  fractions_.erase(id);
}

std::optional<double> ProgressBoard::get(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = fractions_.find(id);
  return it == fractions_.end() ? std::nullopt : it->second;
}

}  // namespace kalvo::server
