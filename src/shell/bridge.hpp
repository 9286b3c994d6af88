#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/door.hpp"
#include "shell/background.hpp"
#include "shell/native_services.hpp"
#include "shell/updates.hpp"

namespace kalvo::shell {

using Json = nlohmann::ordered_json;

// The page's side of the protocol lives in ui/src/lib/shell/desktop.ts:
//   page → host: postMessage(JSON.stringify({id, kind, name, args}))
//   host → page: window.__kalvoBridge.resolve(id, value) / .reject(id, text)
//   host events: window.dispatchEvent(new CustomEvent('kalvo:EVENT', {detail}))
// Lives on the main thread; answers that come back after it is gone are dropped.
class Bridge {
 public:
  // `updates` may be null (a build without the updater); it must outlive the bridge.
  Bridge(commands::Dispatcher& dispatcher, NativeServices& services, Updates* updates = nullptr);
  // Waits for an update check or install that is running; what is queued is dropped.
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // One message from the page (main thread), decoded within the command requests' limits.
  // Malformed messages are answered with a rejection when they carry an id, and ignored
  // otherwise.
  void handle_message(std::string_view text);

  // A workbook named on the command line, handed over once, to the page's first "launch-file"
  // request. The page asks; the host never pushes it: WebKit reports a load finished before the
  // page's module scripts have run, so an event sent then can reach a page not yet listening.
  void set_launch_file(std::optional<std::string> path) { launch_file_ = std::move(path); }

  // Drop events on the page.
  void drag_enter();
  void drag_over();
  void drag_leave();
  void drop(const std::vector<std::string>& paths);

 private:
  void resolve(const Json& id, const Json& value);
  void reject(const Json& id, const std::string& text);
  void dispatch_event(std::string_view name, const Json& detail);

  // One per kind of message; `message` is the whole object.
  void ready(const Json& id, Json& message);
  void invoke(const Json& id, Json& message);
  void open_dialog(const Json& id, Json& message);
  void save_dialog(const Json& id, Json& message);
  void open_link(const Json& id, Json& message);
  void open_folder(const Json& id, Json& message);
  void launch_file(const Json& id, Json& message);
  void app_info(const Json& id, Json& message);
  void restart(const Json& id, Json& message);
  void update_check(const Json& id, Json& message);
  void update_install(const Json& id, Json& message);

  // Runs `work` on the bridge's worker; its outcome comes back through the main loop.
  void in_background(const Json& id, std::function<Json()> work);

  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  NativeServices& services_;
  Updates* updates_;
  commands::Door door_;
  std::optional<std::string> launch_file_;
  MainLoopPost post_;
  BackgroundWorker worker_;  // last: its task uses the rest
};

// Scripts the host runs in the page; values are embedded as JSON literals.
std::string resolve_script(const Json& id, const Json& value);
std::string reject_script(const Json& id, const std::string& text);
std::string event_script(std::string_view name, const Json& detail);

// The open dialog's filter when the page sends none.
FileFilter default_workbook_filter();

}  // namespace kalvo::shell
