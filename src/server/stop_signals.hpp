#pragma once

#include "server/browser_host.hpp"

namespace kalvo::server {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and so in every thread started after
// it: call it before any thread exists, so that only serve_until_stop_signal() receives them
// and the private folder is removed on the way out instead of being left behind.
void block_stop_signals();

// Serves `host` on a thread of its own until a stop signal arrives (or the server ends by
// itself), then stops it and returns.
void serve_until_stop_signal(BrowserHost& host);

}  // namespace kalvo::server
