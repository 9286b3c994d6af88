#include "server/named_files.hpp"

#include <utility>

namespace kalvo::server {

void NamedFiles::add(const std::string& path) {
  std::lock_guard lock(mutex_);
  named_.insert(path);
  pending_.push_back(path);
}

std::vector<std::string> NamedFiles::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, {});
}

bool NamedFiles::readable(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return named_.find(path) != named_.end();
}

}  // namespace kalvo::server
