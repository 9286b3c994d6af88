// Stop requests on Windows: Ctrl+C, Ctrl+Break and the console being closed (or the user
// logging off) arrive through the console's control handler, on a thread of their own.
#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/stop_signals.hpp"

namespace kalvo::server {
namespace {

std::atomic<bool> stop_requested{false};

BOOL WINAPI on_console_event(DWORD event) {
  stop_requested = true;
  // Closing the console ends the process once this handler returns: it waits instead, for the
  // main thread to remove the private folder and end the process itself.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void block_stop_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void serve_until_stop_signal(BrowserHost& host) {
  std::atomic<bool> listener_done{false};
  std::thread listener([&] {
    host.run();
    listener_done = true;
  });
  while (!listener_done && !stop_requested) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  host.stop();
  listener.join();
}

}  // namespace kalvo::server
#endif
