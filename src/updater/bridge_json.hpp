#pragma once

#include <nlohmann/json.hpp>

#include <optional>

#include "updater/release.hpp"
#include "updater/updater.hpp"

namespace kalvo::updater {

// What the page receives for a check: null when there is no update, else
// {"version", "currentVersion", "date", "body"} (date and body null when the server gave none).
nlohmann::ordered_json check_result_json(const std::optional<Release>& release);

// The detail of a "kalvo:update-progress" event: {"event":"Started","contentLength":N|null},
// {"event":"Progress","chunkLength":N} or {"event":"Finished"}.
nlohmann::ordered_json event_json(const DownloadEvent& event);

}  // namespace kalvo::updater
