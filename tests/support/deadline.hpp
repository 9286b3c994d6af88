#pragma once

// Turns a hang into a failure: a test whose threads wait forever (a lock left held) would
// otherwise only end at the test runner's timeout, minutes later, with no hint of why.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace kalvo::test {

class Deadline {
 public:
  // Ends the process with a failure when still alive `limit` after construction. Hung threads
  // cannot be joined, so nothing gentler would let the test run finish.
  Deadline(std::chrono::seconds limit, std::string what) : what_(std::move(what)) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
        std::fprintf(stderr, "FAILED: %s did not finish within %lld s\n", what_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace kalvo::test
