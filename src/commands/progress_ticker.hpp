#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "parsers/workbook.hpp"

namespace kalvo::commands {

// Tells a sink how far a read has come, on a thread of its own: at its start and then every
// kInterval, so that the reading threads only count (ReadProgress) and never wait on whoever
// shows it. Stopped, and its thread joined, by the destructor: nothing reaches the sink after.
class ProgressTicker {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};

  // `progress` and `sink` outlive the ticker.
  ProgressTicker(const ReadProgress& progress, const std::function<void(double)>& sink);
  ~ProgressTicker();
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kalvo::commands
