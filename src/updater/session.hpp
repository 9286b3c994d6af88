#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "updater/release.hpp"
#include "updater/settings.hpp"

namespace kalvo::updater {

// What a host's bridge needs for the page's "update-check" and "update-install": the page
// only ever sees JSON, and the release to install is the one this host's own last check found
// (never one the page describes). Safe to call from several worker threads.
class UpdateSession {
 public:
  UpdateSession(Settings settings, std::string current_version);

  // The check's answer for the page (check_result_json); a release found becomes the pending
  // one. Throws UpdateError.
  nlohmann::ordered_json check_for_page();

  // Downloads and installs the pending release, handing each event to `on_event` as the page's
  // "kalvo:update-progress" detail (event_json), on the calling thread. Throws UpdateError when
  // there is no pending release, another install is running, or the install fails.
  void install_pending(const std::function<void(const nlohmann::ordered_json&)>& on_event);

  // The executable to start after an install.
  std::string restart_executable() const;
  const Settings& settings() const { return settings_; }

 private:
  const Settings settings_;
  const std::string current_version_;
  mutable std::mutex mutex_;  // guards pending_ only; never held across network work
  std::optional<Release> pending_;
  std::atomic<bool> installing_{false};
};

}  // namespace kalvo::updater
