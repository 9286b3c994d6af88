#ifndef _WIN32
#include "server/stop_signals.hpp"

#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace kalvo::server {
namespace {

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void serve_until_stop_signal(BrowserHost& host) {
  const sigset_t set = stop_signal_set();
  std::atomic<bool> listener_done{false};
  std::thread listener([&] {
    host.run();
    listener_done = true;
  });
  const timespec poll{0, 200'000'000};
  while (!listener_done) {
    if (sigtimedwait(&set, nullptr, &poll) > 0) break;
  }
  host.stop();
  listener.join();
}

}  // namespace kalvo::server
#endif
