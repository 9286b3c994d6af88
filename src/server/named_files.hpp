#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo::server {

// The workbooks the application was asked to open (named on its command line, or by a second
// start): each is offered once to the page (POST /api/named-files), and the commands may read it
// where it lies, outside the private folder, since the user named it. Safe from any thread.
class NamedFiles {
 public:
  // `path`: absolute, UTF-8.
  void add(const std::string& path);
  // Those not offered yet, oldest first.
  std::vector<std::string> take();
  bool readable(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> pending_;
  std::set<std::string, std::less<>> named_;
};

}  // namespace kalvo::server
