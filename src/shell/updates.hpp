#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace kalvo::shell {

// The updater as the bridge sees it. Both calls do network work and run off the main thread;
// failures throw std::exception whose what() is the text for the page.
class Updates {
 public:
  using Json = nlohmann::ordered_json;
  virtual ~Updates() = default;
  // null, or the release found {"version","currentVersion","date","body"}.
  virtual Json check() = 0;
  // Installs the release the last check found; each event is a "kalvo:update-progress" detail.
  virtual void install(const std::function<void(const Json&)>& on_event) = 0;
  // What a restart after an install starts.
  virtual std::string restart_executable() const = 0;
};

// The deployment's updater, or nullptr when the build has none.
std::unique_ptr<Updates> make_updates();

}  // namespace kalvo::shell
