#pragma once

#include <functional>
#include <memory>

namespace kalvo {

// Work handed to another thread is meant to run beside the thread that handed it over, yet
// some schedulers (those of virtual machines that pack their processors) start the other
// thread on the hander's processor and leave both there for milliseconds while another
// processor is idle. These put the other thread elsewhere; it keeps every processor it may
// use, only where it starts changes.

// The processor the calling thread runs on, or -1 where the system does not say.
int current_cpu() noexcept;

// Moves the calling thread off processor `cpu` when it runs there and may run elsewhere.
void step_off_cpu(int cpu) noexcept;

// A thread that starts on another processor than the one creating it, where there is one.
class PlacedThread {
 public:
  explicit PlacedThread(std::function<void()> body);  // throws std::system_error
  ~PlacedThread();                                    // joins
  PlacedThread(PlacedThread&&) noexcept;
  PlacedThread& operator=(PlacedThread&&) = delete;
  PlacedThread(const PlacedThread&) = delete;
  PlacedThread& operator=(const PlacedThread&) = delete;

  void join();

  struct Native;  // the system's thread and what it starts with

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace kalvo
