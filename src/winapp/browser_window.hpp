#pragma once

#include <string>

namespace kalvo::winapp {

// Opens `url` as an application window: Microsoft Edge with --app (no tabs or address bar),
// 1200 × 800, its own profile in %LOCALAPPDATA%\Velmo Kalvo\browser. VELMO_KALVO_BROWSER names
// another Chromium-like browser to start so. False when no such browser could be started.
bool open_app_window(const std::string& url);

}  // namespace kalvo::winapp
