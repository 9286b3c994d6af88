#include "base/cpu_placement.hpp"

#include <system_error>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace kalvo {

#ifdef __linux__

namespace {

// The processors the calling thread may use, and those of them other than `cpu`; false when
// `cpu` is not among them or is the only one.
bool others_than(int cpu, cpu_set_t& allowed, cpu_set_t& others) noexcept {
  if (cpu < 0 || cpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    return false;
  if (!CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2) return false;
  others = allowed;
  CPU_CLR(cpu, &others);
  return true;
}

}  // namespace

int current_cpu() noexcept { return sched_getcpu(); }

void step_off_cpu(int cpu) noexcept {
  cpu_set_t allowed, others;
  if (cpu < 0 || sched_getcpu() != cpu || !others_than(cpu, allowed, others)) return;
  // Leaving the set moves the thread at once; the set is then given back whole.
  if (sched_setaffinity(0, sizeof others, &others) != 0) return;
  (void)sched_setaffinity(0, sizeof allowed, &allowed);
}

struct PlacedThread::Native {
  std::function<void()> body;
  cpu_set_t allowed;
  bool restore = false;
  pthread_t thread{};
  bool joinable = false;
};

namespace {

void* run_placed(void* arg) {
  auto* n = static_cast<PlacedThread::Native*>(arg);
  if (n->restore) (void)sched_setaffinity(0, sizeof n->allowed, &n->allowed);
  n->body();
  return nullptr;
}

}  // namespace

PlacedThread::PlacedThread(std::function<void()> body) : native_(std::make_unique<Native>()) {
  Native& n = *native_;
  n.body = std::move(body);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw std::system_error(ENOMEM, std::generic_category());
  // Created with the creator's processor left out of its set, it starts elsewhere; its first
  // step gives the set back whole.
  cpu_set_t others;
  if (others_than(sched_getcpu(), n.allowed, others))
    n.restore = pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
  const int err = pthread_create(&n.thread, &attr, run_placed, &n);
  pthread_attr_destroy(&attr);
  if (err != 0) throw std::system_error(err, std::generic_category(), "pthread_create");
  n.joinable = true;
}

void PlacedThread::join() {
  if (native_ && native_->joinable) {
    pthread_join(native_->thread, nullptr);
    native_->joinable = false;
  }
}

#else

int current_cpu() noexcept { return -1; }
void step_off_cpu(int) noexcept {}

struct PlacedThread::Native {
  std::thread thread;
};

PlacedThread::PlacedThread(std::function<void()> body) : native_(std::make_unique<Native>()) {
  native_->thread = std::thread(std::move(body));
}

void PlacedThread::join() {
  if (native_ && native_->thread.joinable()) native_->thread.join();
}

#endif

PlacedThread::PlacedThread(PlacedThread&&) noexcept = default;

PlacedThread::~PlacedThread() { join(); }

}  // namespace kalvo
