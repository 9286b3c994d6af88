#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kalvo::winapp {

// One application per user: the first start serves its window; a later start hands the files
// it was given (none: it only asks for the window) to it through a named pipe of this user's,
// and ends. The window is brought forward rather than a second one opened on a port of its own,
// so that a workbook opened from Explorer joins the work under way (one backend, one set of
// converted trees) instead of starting apart from it.
class SingleInstance {
 public:
  // Hands `files` (absolute, UTF-8) to the running application: true when there is one and it
  // took them. Otherwise this process becomes the running one: true from claimed().
  explicit SingleInstance(const std::vector<std::string>& files);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool handed_over() const noexcept { return handed_over_; }

  // From now on, each later start's files go to `on_start` (on a thread of its own), which
  // says whether it took them (false once the application is ending); when it did, the window
  // is brought forward.
  void serve(std::function<bool(const std::vector<std::string>&)> on_start);

 private:
  void* pipe_ = nullptr;
  bool handed_over_ = false;
};

}  // namespace kalvo::winapp
