#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/settings.hpp"

namespace kalvo::updater::https {

// What a transfer ended with. `error` is "" on success, otherwise libcurl's description (or
// the sink's reason when the sink stopped it).
struct Outcome {
  long status = 0;
  std::string error;
  bool stopped_by_sink = false;
};

// Receives the body. on_start runs once before the first piece (and once for an empty body),
// with the server's Content-Length when it gave one. Both return "" to go on, or the reason
// to stop.
struct Sink {
  std::function<std::string(std::optional<uint64_t> content_length)> on_start;
  std::function<std::string(std::string_view piece)> on_data;
};

// GET over https only (redirects too), certificates verified, with the settings' time-outs.
// `total_timeout` 0 means none (a download may take long; a stall still ends it).
Outcome get(const std::string& url, const Settings& settings, std::chrono::seconds total_timeout,
            const Sink& sink);

// Percent-encodes everything but unreserved characters.
std::string escape(std::string_view text);

}  // namespace kalvo::updater::https
