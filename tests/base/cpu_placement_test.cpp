// A thread told to step off the processor it runs on moves to another it may use, and keeps
// the whole set of processors it may use.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <thread>

#include "base/cpu_placement.hpp"

namespace kalvo {
namespace {

#ifdef __linux__
TEST(CpuPlacement, StepsOffTheProcessorAndKeepsItsSet) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int first = -1, second = -1;
  for (int c = 0; c < CPU_SETSIZE && second < 0; ++c)
    if (CPU_ISSET(c, &allowed)) (first < 0 ? first : second) = c;
  if (second < 0) GTEST_SKIP() << "one processor only";

  std::thread([&] {
    cpu_set_t two, one;
    CPU_ZERO(&two);
    CPU_SET(first, &two);
    CPU_SET(second, &two);
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // now on `first`
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    ASSERT_EQ(current_cpu(), first);

    step_off_cpu(second);  // not where it runs: stays
    EXPECT_EQ(current_cpu(), first);
    step_off_cpu(first);
    EXPECT_EQ(current_cpu(), second);
    cpu_set_t now;
    ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    EXPECT_TRUE(CPU_EQUAL(&now, &two));

    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    step_off_cpu(first);  // nowhere else to go: stays, its set unchanged
    EXPECT_EQ(current_cpu(), first);
    ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    EXPECT_TRUE(CPU_EQUAL(&now, &one));
  }).join();
}
#else
TEST(CpuPlacement, StepsOffTheProcessorAndKeepsItsSet) {
  EXPECT_EQ(current_cpu(), -1);
  step_off_cpu(0);  // nothing to do where the system does not say
}
#endif

}  // namespace
}  // namespace kalvo
