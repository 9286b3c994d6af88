#pragma once

#include <string>

namespace kalvo::server {

// Hands `url` to the desktop's handler: xdg-open, run directly, without a shell, with an empty
// signal mask and its output on standard error; on Windows the shell's "open" verb. False when
// it could not be started.
bool open_in_browser(const std::string& url);

}  // namespace kalvo::server
