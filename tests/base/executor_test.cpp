#include "base/executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace kalvo {
namespace {

// Holds tasks until released, so a test can fill every thread.
class Gate {
 public:
  void wait() { released_.wait(); }
  void open() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> released_ = promise_.get_future().share();
};

TEST(Executor, PostedTasksAllRunOnNoMoreThreadsThanTheCap) {
  std::atomic<int> ran{0}, running{0}, most{0};
  {
    Executor executor(3);
    for (int i = 0; i < 200; ++i)
      executor.post([&] {
        int now = ++running;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        --running;
        ++ran;
      });
    EXPECT_LE(executor.thread_count(), 3u);
  }  // the destructor runs what is still queued
  EXPECT_EQ(ran.load(), 200);
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 1);
}

TEST(Executor, TryStartDeclinesWhenEveryThreadIsBusyAndTheCallerDoesTheWork) {
  // What the tasks use outlives the executor, whose destructor joins their threads.
  Gate gate;
  std::atomic<int> started{0};
  std::promise<void> both_running, posted_ran;
  Executor executor(2);
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(executor.try_start([&] {
      if (++started == 2) both_running.set_value();
      gate.wait();
    }));
  both_running.get_future().wait();
  EXPECT_FALSE(executor.try_start([] { ADD_FAILURE() << "ran with no free thread"; }));
  // A posted task waits for a thread instead of being declined.
  executor.post([&] { posted_ran.set_value(); });
  EXPECT_FALSE(executor.try_start([] { ADD_FAILURE() << "ran ahead of a queued task"; }));
  gate.open();
  posted_ran.get_future().wait();
  EXPECT_EQ(executor.thread_count(), 2u);
}

TEST(Executor, NestedHelpersNeverWaitOnQueuedWork) {
  // Every thread runs a command that splits its work with helpers, while more commands queue
  // behind: each must finish with whatever threads it could get.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::atomic<int> pieces{0};
  constexpr int kCommands = 32, kPieces = 16;
  std::vector<std::promise<void>> done(kCommands);
  Executor executor(4);  // joined before `done` goes
  for (int c = 0; c < kCommands; ++c)
    executor.post([&, c] {
      {
        TaskGroup group(&executor);
        int i = 0;
        while (i < kPieces && group.try_start([&] { ++pieces; })) ++i;
        for (; i < kPieces; ++i) ++pieces;
      }
      done[c].set_value();
    });
  for (auto& d : done) ASSERT_EQ(d.get_future().wait_until(deadline), std::future_status::ready);
  EXPECT_EQ(pieces.load(), kCommands * kPieces);
  EXPECT_LE(executor.thread_count(), 4u);
}

TEST(Executor, GroupWithoutExecutorLeavesEverythingToTheCaller) {
  TaskGroup group(nullptr);
  EXPECT_FALSE(group.try_start([] { ADD_FAILURE() << "ran without an executor"; }));
  group.wait();
}

}  // namespace
}  // namespace kalvo
